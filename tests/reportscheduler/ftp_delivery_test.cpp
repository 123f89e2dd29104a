// Reports uploaded to a real FTP server (pyftpdlib): active and passive, explicit TLS,
// replacing and appending, a folder below the login, the watchdog and packages.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include "reportscheduler/delivery/ftp_thread.h"
#include "tests/reportscheduler/delivery_fixture.h"
#include "tests/reportscheduler/zip_helpers.h"
#include "tests/support/ftp_test_server.h"

namespace {

using qorv::testing::DeliveryTest;
using qorv::testing::FtpTestServer;

TEST(FtpHostAddress, HostPortAndFolderPathWithDefaults) {
    // The scheme is dropped, the port is taken from behind the colon, and the path loses its
    // leading slash.
    const TReportHostAddress full = SplitReportHostAddress(htFtpActive, "ftp://files.example.org:2121/a/b");
    EXPECT_EQ(full.Host, "files.example.org");
    EXPECT_EQ(full.Port, 2121);
    EXPECT_EQ(full.Path, "a/b");
    // Without a port the TLS type also gets 21, since explicit TLS starts on the ordinary FTP
    // port.
    const TReportHostAddress plain = SplitReportHostAddress(htFtpsPassive, "files.example.org");
    EXPECT_EQ(plain.Port, 21);
    EXPECT_EQ(plain.Path, "");
    // Only the extension is exchanged and the folder is kept, so the temporary file lies beside
    // its target. A name without an extension gets one added.
    EXPECT_EQ(TFtpThread::TemporaryName("out/report.csv"), "out/report.$$$");
    EXPECT_EQ(TFtpThread::TemporaryName("report"), "report.$$$");
}

// The folder root is what the server serves, so Read and Files look at the uploads directly on
// disk. StartServer has to run before UseHost, which needs the server's port.
class FtpDelivery : public DeliveryTest {
protected:
    void StartServer(FtpTestServer::Options options = {}) {
        server = std::make_unique<FtpTestServer>(root.path(), "reports", "pw", options);
        ASSERT_TRUE(server->Ready()) << qPrintable(server->Output());
    }
    void UseHost(int type, const QString& path = {}) {
        // Thread() returns an existing thread whatever host type it is asked for, so without this
        // reset a second type would be delivered by the first type's thread. The reset also makes
        // a changed adjustSetup take effect, as it is applied only when a thread is made.
        thread.reset();  // each host type has its own thread
        SetHost(type, QStringLiteral("%1:%2%3")
                          .arg("127.0.0.1")
                          .arg(server->Port())
                          .arg(path),
                "", "reports", "pw");
    }
    QByteArray Read(const QString& name) {
        QFile file(root.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList Files() { return QDir(root.path()).entryList(QDir::Files); }

    QTemporaryDir root;
    // The thread is dropped in TearDown, before the members of this class are destroyed, so no
    // delivery outlives its server.
    std::unique_ptr<FtpTestServer> server;
};

TEST_P(FtpDelivery, PlainActiveAndPassiveReplaceTheFile) {
    StartServer();
    for (int type : {htFtpActive, htFtpPassive}) {
        UseHost(type);
        // The text names the type, so the second round shows that its own upload replaced the file
        // left by the first.
        SetBody(QStringLiteral("report of type %1").arg(type));
        const auto outcome = Deliver(type, "R.txt");
        ASSERT_TRUE(outcome.Delivered()) << type << " " << qPrintable(outcome.ErrorText);
        EXPECT_EQ(Read("R.txt"), QStringLiteral("report of type %1").arg(type).toLatin1());
    }
}

TEST_P(FtpDelivery, ExplicitTlsWithTheServersCertificateVerified) {
    StartServer({.Tls = true, .Throttle = 0});
    // Passive only: libcurl 7.88 does not reliably secure an accepted (active) data
    // connection, so type 7 cannot be checked against a server that requires it.
    for (int type : {htFtpsPassive}) {
        UseHost(type);
        SetBody(QStringLiteral("secret %1").arg(type));
        const auto outcome = Deliver(type, "S.txt");
        ASSERT_TRUE(outcome.Delivered()) << type << " " << qPrintable(outcome.ErrorText);
        EXPECT_EQ(Read("S.txt"), QStringLiteral("secret %1").arg(type).toLatin1());
    }
    // A plain client is turned away by the server, an unverifiable server by the client.
    UseHost(htFtpPassive);
    // This server insists on TLS, so a plain login must not get a report through.
    EXPECT_EQ(Deliver(htFtpPassive, "P.txt").State, kTaskFailed);
    // Without the test CA the client has no ground to accept the server's certificate and has to
    // give up. The change reaches the thread because UseHost drops the old one.
    adjustSetup = [](TReportThreadSetup& setup) { setup.TlsCaFile.clear(); };
    UseHost(htFtpsPassive);
    const auto outcome = Deliver(htFtpsPassive, "P.txt");
    EXPECT_EQ(outcome.State, kTaskFailed);
    EXPECT_TRUE(outcome.ErrorText.startsWith("Exception: 5. ")) << qPrintable(outcome.ErrorText);
    // Neither of the two refused deliveries may have left a file, not even an empty one.
    EXPECT_FALSE(Files().contains("P.txt"));
}

TEST_P(FtpDelivery, AppendingToAMissingThenAnExistingFileInAFolderBelowTheLogin) {
    StartServer();
    QDir().mkpath(root.filePath("a/b"));
    UseHost(htFtpPassive, "/a/b");
    SetBody("first;");
    // The file does not exist yet, and appending must then simply create it. The second delivery
    // finds it and adds to its end.
    ASSERT_TRUE(Deliver(htFtpPassive, "log.csv", kFileNameAppend).Delivered());
    SetBody("second;");
    const auto outcome = Deliver(htFtpPassive, "log.csv", kFileNameAppend);
    ASSERT_TRUE(outcome.Delivered()) << qPrintable(outcome.ErrorText);
    EXPECT_EQ(Read("a/b/log.csv"), "first;second;");
    // The temporary name used while appending is gone as well.
    EXPECT_EQ(QDir(root.filePath("a/b")).entryList(QDir::Files), QStringList{"log.csv"});
}

TEST_P(FtpDelivery, ACutOffAppendKeepsTheOldFileAndTheNextAttemptUsesANewClient) {
    StartServer({.Tls = false, .Throttle = 20000});
    const QByteArray old = QByteArray("old line\n").repeated(20000);  // 180 kB: 9 s at the throttle
    {
        QFile file(root.filePath("big.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // In 1.5 s roughly 30 kB of the 180 kB pass at this throttle, so the limit strikes in the
    // middle of moving the old content.
    adjustSetup = [](TReportThreadSetup& setup) { setup.DeliveryLimitMs = 1500; };
    UseHost(htFtpPassive);
    const auto cut = Deliver(htFtpPassive, "big.txt", kFileNameAppend);
    EXPECT_EQ(cut.State, kTaskFailed);
    EXPECT_EQ(cut.ErrorText, QStringLiteral("Failed to deliver report: Report 1 by FTP to HOST: 127.0.0.1, "
                                            "File: big.txt"));
    // The old content is complete and back under its own name. The server was reachable all the
    // time, so the thread could put things right itself, unlike in the outage test below.
    EXPECT_EQ(Read("big.txt"), old);
    EXPECT_EQ(Files(), QStringList{"big.txt"});

    SetBody("small");
    // No UseHost in between, so the same thread delivers this one, still with the 1.5 s limit,
    // which a few bytes easily meet.
    ASSERT_TRUE(Deliver(htFtpPassive, "small.txt").Delivered());
    EXPECT_EQ(Read("small.txt"), "small");
    // One client for the delivery that was cut off and a new one for the next, since a connection
    // broken in mid-transfer is not used again. The cast to a reference throws if the factory made
    // another kind of thread.
    EXPECT_EQ(dynamic_cast<TFtpThread&>(*thread).ClientsMade(), 2);
}

TEST_P(FtpDelivery, AnAppendCutOffByAnOutageKeepsEveryOldLineOnceItIsBack) {
    // The link drops while the old file is fetched (RETR) or the new one is written
    // (STOR), and the server then turns every connection away for a moment: the old
    // content is left under the temporary name, whole or overwritten by a cut upload.
    for (const char* command : {"RETR", "STOR"}) {
        SCOPED_TRACE(command);
        // A folder for each command, so the second round does not meet files of the first. Read()
        // looks into root and cannot be used here.
        QTemporaryDir folder;
        server = std::make_unique<FtpTestServer>(folder.path(), "reports", "pw", FtpTestServer::Options(),
                                                 FtpTestServer::Outage{command, 0.5});
        ASSERT_TRUE(server->Ready()) << qPrintable(server->Output());
        {
            QFile file(folder.filePath("log.csv"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("line 1\nline 2\n");
        }
        UseHost(htFtpPassive);
        SetBody("line 3;");
        const auto cut = Deliver(htFtpPassive, "log.csv", kFileNameAppend);
        ASSERT_EQ(cut.State, kTaskFailed);
        // The old file was renamed before the transfer began, and with the server turning
        // connections away it could not be renamed back. A later append must therefore find the
        // old lines under log.$$$.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"log.$$$"});

        Outcome outcome;
        // The outage may outlast several attempts, so deliveries are repeated until one succeeds;
        // 1200 pauses of 50 ms allow at least 60 s. A default Outcome is not delivered, so the
        // loop runs at least once.
        for (int attempt = 0; attempt < 1200 && !outcome.Delivered(); ++attempt) {
            QThread::msleep(50);
            outcome = Deliver(htFtpPassive, "log.csv", kFileNameAppend);
        }
        ASSERT_TRUE(outcome.Delivered()) << qPrintable(outcome.ErrorText);
        QFile file(folder.filePath("log.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "line 1\nline 2\nline 3;");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"log.csv"});
    }
}

// After an outage log.$$$ can hold the only full copy of the old lines, and here log.csv exists
// too. Writing over either could lose content, so the append fails and names the temporary file in
// its message.
TEST_P(FtpDelivery, AnAppendWithTheFileAndItsTemporaryNameBothPresentTouchesNeither) {
    StartServer();
    for (const char* name : {"log.csv", "log.$$$"}) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file contains its own name, so a rename or a swap would be noticed below.
        file.write(name);
    }
    UseHost(htFtpPassive);
    const auto outcome = Deliver(htFtpPassive, "log.csv", kFileNameAppend);
    EXPECT_EQ(outcome.State, kTaskFailed);
    EXPECT_TRUE(outcome.ErrorText.contains("log.$$$")) << qPrintable(outcome.ErrorText);
    EXPECT_EQ(Read("log.csv"), "log.csv");
    EXPECT_EQ(Read("log.$$$"), "log.$$$");
}

TEST_P(FtpDelivery, APackageGoesBinaryAndArrivesByteForByte) {
    StartServer();
    // A stored member with line ends: a text transfer would change them and break the zip.
    const QByteArray lines = QByteArray("line\r\n").repeated(100);
    // The template zip already holds lines.bin, and the report is added to it as report.txt, so
    // what arrives is a zip with two members.
    SetReport(1, "FILENAMEINPACKAGE='report.txt', PACKAGETEMPLATE=:zip",
              {{"zip", qorv::testing::ZipWith("lines.bin", lines)}});
    SetBody("packed");
    UseHost(htFtpActive);
    ASSERT_TRUE(Deliver(htFtpActive, "R.zip").Delivered());
    const auto members = qorv::testing::ZipMembers(Read("R.zip"));
    // Asserted before the lookups, because at() throws for a name that is not there.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members.at("lines.bin"), lines);
    EXPECT_EQ(members.at("report.txt"), "packed");
}

QORV_INSTANTIATE_DATABASE_TEST(FtpDelivery);

}  // namespace
