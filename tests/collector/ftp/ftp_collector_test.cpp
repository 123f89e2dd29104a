// The FTP collector against a real FTP server: what it fetches into the import folder,
// when it deletes on the server, and how failures are reported.
#include <QDir>
#include <QSet>

#include "collector/core/collector_files.h"
#include "collector/transports/ftp/ftp_collector.h"
#include "tests/collector/ftp/ftp_fixture.h"

using qorv::testing::FtpTestServer;
using qorv::testing::FtpTransportTest;

namespace {

// The blank in the station part makes every test that uses this name also send a name with a space
// through listing, fetching and deleting.
const QString kLogFile = QStringLiteral("QORV_Well 3_12345_240115_103000.000.txt");

class FtpCollectorTest : public FtpTransportTest {
protected:
    // The setup points at the fixture's displays and clock, so a collector must not outlive the
    // test. Passing false leaves the passes to the test, which calls RunPass itself between steps
    // of Advance. The import folder is created here, so a test that needs it gone must remove it
    // after this call, and transferTimeoutMs counts only if it was set before.
    std::unique_ptr<TFTPThread> MakeCollector(const QString& location, qint64 maxFileSize = 1024) {
        TFtpCollectorSetup setup;
        setup.ImportDirectory = Path("import");
        setup.StatusDisplay = &status;
        setup.ErrorDisplay = &errors;
        setup.Location = location;
        setup.User = "logger";
        setup.Password = "l-pass";
        setup.Passive = true;
        // Advance(60) in the tests is one full interval and Advance(30) half of one; changing this
        // value shifts when files count as stable.
        setup.PollInterval = 60;
        setup.MaxFileSize = maxFileSize;
        setup.TransferTimeoutMs = transferTimeoutMs;
        setup.ConnectTimeoutMs = 2000;
        setup.ReadTimeoutMs = 2000;
        setup.Clock = Clock();
        QDir().mkpath(Path("import"));
        return std::make_unique<TFTPThread>(setup, false);
    }
    QString Location(const FtpTestServer& server, const QString& folder = "incoming") const {
        return QStringLiteral("127.0.0.1:%1/%2").arg(server.Port()).arg(folder);
    }
    QString Remote(const QString& name) const { return Path("ftproot/incoming/" + name); }
    QString Imported(const QString& name) const { return Path("import/" + name); }

    // Read once in MakeCollector; 60 s is far more than the small files of the other tests take.
    int transferTimeoutMs = 60000;
};

// Two passes are needed: the first saves the file and notes its size, the second, a full interval
// later, finds the size unchanged and only then deletes on the server.
TEST_F(FtpCollectorTest, FetchesFromHostPortAndFolderUnchangedAndDeletesOnceStable) {
    FtpTestServer& server = StartServer("ftproot");
    SKIP_WITHOUT_FTP_SERVER();
    // Bytes that a text transfer would change: line ends, a zero, a non-ASCII byte.
    const QByteArray contents("a\r\nb\nc\0\xe9", 8);
    WriteFile(Remote(kLogFile), contents);
    WriteFile(Remote("notes.txt"), "not a log file");
    // Same name one level up: a fetch or delete that ran in the login folder instead of incoming
    // would hit this copy, which must still exist at the end.
    WriteFile(Path("ftproot/" + kLogFile), "in the login folder, not in incoming");
    auto collector = MakeCollector(Location(server));
    EXPECT_EQ(collector->Host, "127.0.0.1");
    EXPECT_EQ(collector->Port, server.Port());
    EXPECT_EQ(collector->Path, "incoming");

    collector->RunPass();
    // The contents were built with an explicit length of 8, since a plain C string would end at
    // the zero byte and the last two bytes would go untested.
    EXPECT_EQ(ReadFile(Imported(kLogFile)), contents);
    EXPECT_TRUE(Exists(Remote(kLogFile))) << "deleted before it was seen unchanged";
    EXPECT_EQ(collector->FailureCount(), 0);

    // With the copy gone, a second save would make the file appear again, which is how the later
    // check can tell.
    QFile::remove(Imported(kLogFile));  // the disk thread took it
    Advance(60);
    collector->RunPass();
    EXPECT_FALSE(Exists(Remote(kLogFile)));
    EXPECT_FALSE(Exists(Imported(kLogFile))) << "saved again though unchanged";
    EXPECT_TRUE(Exists(Remote("notes.txt")));
    EXPECT_TRUE(Exists(Path("ftproot/" + kLogFile)));
    EXPECT_TRUE(status.Lines().join('\n').contains("Processing FTP file: " + kLogFile));
}

// The sizes are 5 bytes, then 12. At 0 s the 5 bytes are saved; at 60 s the 12 are first seen,
// which restarts the wait; at 90 s they have held for 30 s, and at 120 s for the full 60 s, so the
// file is saved and deleted in one pass.
TEST_F(FtpCollectorTest, GrowingFileIsSavedAgainOnlyOnceItHoldsItsSize) {
    FtpTestServer& server = StartServer("ftproot");
    SKIP_WITHOUT_FTP_SERVER();
    auto collector = MakeCollector(Location(server));
    WriteFile(Remote(kLogFile), "first");
    collector->RunPass();
    ASSERT_EQ(ReadFile(Imported(kLogFile)), "first");
    // Without this the old copy would hide whether a later pass saved anything.
    QFile::remove(Imported(kLogFile));

    WriteFile(Remote(kLogFile), "first+second");
    Advance(60);
    collector->RunPass();  // changed: neither saved nor deleted
    EXPECT_FALSE(Exists(Imported(kLogFile)));
    EXPECT_TRUE(Exists(Remote(kLogFile)));

    Advance(30);
    collector->RunPass();  // not yet unchanged for the interval
    EXPECT_FALSE(Exists(Imported(kLogFile)));

    Advance(30);
    collector->RunPass();  // held its size: saved, and only then deleted
    EXPECT_EQ(ReadFile(Imported(kLogFile)), "first+second");
    EXPECT_FALSE(Exists(Remote(kLogFile)));
}

// The limit itself is excluded: with a maximum of 1024, a file of 1023 bytes is fetched and one of
// 1024 is left alone. Neither that nor an empty file counts as a failure of the pass.
TEST_F(FtpCollectorTest, SizeLimitAndEmptyFiles) {
    FtpTestServer& server = StartServer("ftproot");
    SKIP_WITHOUT_FTP_SERVER();
    const QString atLimit = "QORV_A_1_240115_103000.000.txt";
    const QString belowLimit = "QORV_B_2_240115_103000.000.txt";
    const QString empty = "QORV_C_3_240115_103000.000.txt";
    WriteFile(Remote(atLimit), QByteArray(1024, 'x'));
    WriteFile(Remote(belowLimit), QByteArray(1023, 'y'));
    WriteFile(Remote(empty), QByteArray());
    auto collector = MakeCollector(Location(server), 1024);

    collector->RunPass();
    Advance(60);
    collector->RunPass();
    EXPECT_FALSE(Exists(Imported(atLimit)));
    EXPECT_TRUE(Exists(Remote(atLimit))) << "a file at the limit stays on the server";
    EXPECT_EQ(ReadFile(Imported(belowLimit)).size(), 1023);
    EXPECT_FALSE(Exists(Remote(belowLimit)));
    EXPECT_FALSE(Exists(Imported(empty))) << "an empty file is never saved";
    EXPECT_FALSE(Exists(Remote(empty))) << "an empty file goes once it stayed empty";
    EXPECT_EQ(collector->FailureCount(), 0);
}

TEST_F(FtpCollectorTest, ListedNamesCannotLeaveTheImportFolder) {
    FtpTestServer& server = StartServer("ftproot");
    SKIP_WITHOUT_FTP_SERVER();
    // On Linux a backslash is an ordinary character in a file name, so this makes a single file in
    // incoming whose listed name looks like a path with two steps up.
    const QString hostile = "..\\..\\QORV_X_1_240115_103000.000.txt";
    WriteFile(Remote(hostile), "data");
    auto collector = MakeCollector(Location(server));
    collector->RunPass();
    const QStringList imported = QDir(Path("import")).entryList(QDir::Files);
    // Stops here if nothing was saved, because the checks below index the first entry.
    ASSERT_EQ(imported.size(), 1);
    EXPECT_FALSE(imported[0].contains('\\'));
    EXPECT_EQ(ReadFile(Imported(imported[0])), "data");
    // Counts folders as well as files, so a folder made from part of the name would show up too.
    EXPECT_EQ(QDir(Path("import")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

// Needs no FTP server and therefore is not skipped: the port was free and nothing listens on it.
// Failures are counted by pass and not by time, as the clock stands still. Passes 1 and 2 stay
// silent, pass 3 writes the line and sets ErrorShown, and pass 4 raises only the count.
TEST_F(FtpCollectorTest, UnreachableServerIsReportedFromTheThirdPass) {
    auto collector = MakeCollector(QStringLiteral("127.0.0.1:%1/incoming").arg(qorv::testing::FreeTcpPort()));
    collector->RunPass();
    collector->RunPass();
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_FALSE(collector->ErrorShown);
    collector->RunPass();
    EXPECT_TRUE(collector->ErrorShown);
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_TRUE(errors.Lines()[0].contains("FTP Collector exception:"));
    collector->RunPass();
    EXPECT_EQ(errors.Count(), 1) << "one line per run of failures";
    EXPECT_EQ(collector->FailureCount(), 4);
}

TEST_F(FtpCollectorTest, FileThatCannotBeSavedFailsThePassAndStaysOnTheServer) {
    FtpTestServer& server = StartServer("ftproot");
    SKIP_WITHOUT_FTP_SERVER();
    WriteFile(Remote(kLogFile), "data");
    auto collector = MakeCollector(Location(server));
    // Must follow MakeCollector, which creates the folder.
    QDir(Path("import")).removeRecursively();  // nowhere to save
    for (int pass = 0; pass < 3; ++pass) {
        collector->RunPass();
        // The file's size holds for a whole interval before each further pass, so a delete decided
        // by size alone would remove it; it stays because it was never saved.
        Advance(60);
    }
    EXPECT_EQ(collector->FailureCount(), 3);
    EXPECT_TRUE(collector->ErrorShown);
    // value(0) yields an empty string when no line was written, so the check fails instead of
    // indexing past the end.
    EXPECT_TRUE(errors.Lines().value(0).contains("FTP Collector exception [" + kLogFile + "]"));
    EXPECT_TRUE(Exists(Remote(kLogFile)));
    // Three failed passes leave one line in the log, whereas the failure count rises with every
    // pass.
    EXPECT_EQ(ReadFile(CollectorLogFileName()).count("FTPCollector: FTP Collector exception [" + kLogFile.toUtf8()), 1)
        << "each failure of a pass is logged once in its run";

    QDir().mkpath(Path("import"));
    // The same collector recovers by itself once the folder is back: one good pass resets the
    // count from 3 to 0 and clears ErrorShown.
    collector->RunPass();
    EXPECT_EQ(ReadFile(Imported(kLogFile)), "data");
    EXPECT_EQ(collector->FailureCount(), 0);
    EXPECT_FALSE(collector->ErrorShown) << "a good pass solves the error";
}

TEST_F(FtpCollectorTest, SlowTransferIsAbortedAndTheFileLeftForLater) {
    FtpTestServer::Options slow;
    slow.Throttle = 2048;  // bytes a second
    FtpTestServer& server = StartServer("ftproot", slow);
    SKIP_WITHOUT_FTP_SERVER();
    WriteFile(Remote(kLogFile), QByteArray(64 * 1024, 'z'));
    // Long enough for the login and listing on a busy machine, far too short for the
    // 32 s the file takes.
    transferTimeoutMs = 1500;
    // The limit is raised to 1 MiB because the default of 1024 would leave the 65536 bytes
    // unfetched for their size, and the time-out would never be reached. At 2048 bytes a second
    // they take 32 s against the 1.5 s allowed.
    auto collector = MakeCollector(Location(server), 1024 * 1024);
    collector->RunPass();
    EXPECT_FALSE(Exists(Imported(kLogFile)));
    EXPECT_TRUE(Exists(Remote(kLogFile)));
    // Hidden is included so that a temporary file whose name starts with a dot is seen as well.
    EXPECT_TRUE(QDir(Path("import")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "no partial file is left behind";
    Advance(60);
    collector->RunPass();  // too slow again: said once
    EXPECT_TRUE(Exists(Remote(kLogFile)));
    // An aborted transfer is no failure of the pass, so a slow link alone does not lead to the
    // error that three failed passes raise.
    EXPECT_EQ(collector->FailureCount(), 0);
    const QByteArray log = ReadFile(CollectorLogFileName());
    EXPECT_EQ(log.count("FTP file " + kLogFile.toUtf8() +
                        " of 65536 bytes was not fetched within the transfer time-out of 1.5 s"),
              1)
        << log.toStdString();
}

// The characters ":", "*" and "?" all become "-" in the local name, so three server files and one
// waiting upload compete for the same name. Each must end up in a file of its own, and no server
// file may be deleted on the strength of another one's copy.
TEST_F(FtpCollectorTest, NamesThatCleanToOneLocalNameEachKeepAFile) {
    FtpTestServer& server = StartServer("ftproot");
    SKIP_WITHOUT_FTP_SERVER();
    const QStringList remote{"QORV_a:b_1_240115_103000.txt", "QORV_a*b_1_240115_103000.txt",
                             "QORV_a?b_1_240115_103000.txt"};
    for (const QString& name : remote) {
        // Each file holds its own name, so it can be recognised whatever local name it was given.
        WriteFile(Remote(name), name.toUtf8());
    }
    // An acknowledged upload waits under the same local name.
    const QString waiting = "QORV_a-b_1_240115_103000.txt";
    WriteFile(Imported(waiting), "upload");
    auto collector = MakeCollector(Location(server));
    collector->RunPass();
    Advance(60);
    collector->RunPass();

    QSet<QByteArray> contents;
    // Hidden files count too: four is the upload plus three fetched files, and a leftover
    // temporary file would make it five.
    const QStringList imported = QDir(Path("import")).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : imported) {
        contents.insert(ReadFile(Imported(name)));
    }
    EXPECT_EQ(imported.size(), 4) << imported.join(' ').toStdString();
    EXPECT_EQ(ReadFile(Imported(waiting)), "upload");
    for (const QString& name : remote) {
        EXPECT_TRUE(contents.contains(name.toUtf8())) << name.toStdString();
        EXPECT_FALSE(Exists(Remote(name))) << "deleted only once saved: " << name.toStdString();
    }
}

// Calls the client directly, without a collector or an earlier listing, so that nothing but Delete
// itself can have changed to the folder of the location. The same name lies in the login folder
// and would be lost if the command ran there.
TEST_F(FtpCollectorTest, DeleteOnAFreshConnectionActsInTheFolder) {
    FtpTestServer& server = StartServer("ftproot");
    SKIP_WITHOUT_FTP_SERVER();
    // As after a dropped control connection: the delete is the first command of a login.
    WriteFile(Remote(kLogFile), "fetched");
    WriteFile(Path("ftproot/" + kLogFile), "never fetched");
    TFtpClient client(FtpLocationOptions(Location(server), "logger", "l-pass", true, 2000, 2000));
    QString error;
    ASSERT_TRUE(client.Delete(kLogFile, error)) << error.toStdString();
    EXPECT_FALSE(Exists(Remote(kLogFile)));
    EXPECT_EQ(ReadFile(Path("ftproot/" + kLogFile)), "never fetched");
}

}  // namespace
