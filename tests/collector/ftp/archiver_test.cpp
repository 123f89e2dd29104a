// The archiver: monthly zip archives per station on disk, or uploads to an FTP archive.
#include <zip.h>

#include <time.h>
#include <QDateTime>
#include <QFile>

#include "collector/transports/ftp/archive_zip.h"
#include "collector/transports/ftp/archiver.h"
#include "tests/collector/ftp/ftp_fixture.h"

using qorv::testing::FtpTestServer;
using qorv::testing::FtpTransportTest;

namespace {

// The members of a zip archive; empty when it cannot be opened.
QStringList ZipMembers(const QString& path) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    QStringList members;
    if (!zip) {
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        // The name belongs to the open archive, so it is copied into a QString before the archive
        // is released.
        members.append(QString::fromUtf8(zip_get_name(zip, i, 0)));
    }
    // Discarding releases the handle without writing anything back to the file under test.
    zip_discard(zip);
    // Sorted, so that the tests do not depend on the order in which files were added.
    members.sort();
    return members;
}

// Tests fill the archive folder with files of a chosen age, call RunPass themselves and move the
// clock with Advance, so waits of minutes take no real time.
class ArchiverTest : public FtpTransportTest {
protected:
    // File ages are compared with the local clock: run under a zone with summer time.
    void SetUp() override {
        FtpTransportTest::SetUp();
        oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library takes over a changed TZ only after tzset.
        tzset();
    }
    void TearDown() override {
        qputenv("TZ", oldZone);
        tzset();
    }

    // The location picks the mode: empty means zip archives on disk, an FTP address means uploads.
    std::unique_ptr<TArcThread> MakeArchiver(const QString& location = QString()) {
        TArchiverSetup setup;
        setup.ArchiveDirectory = Path("archive");
        setup.StatusDisplay = &status;
        setup.ErrorDisplay = &errors;
        setup.Location = location;
        setup.User = "logger";
        setup.Password = "l-pass";
        setup.Passive = true;
        setup.ConnectTimeoutMs = 3000;
        setup.ReadTimeoutMs = 3000;
        setup.Clock = Clock();
        QDir().mkpath(Path("archive"));
        return std::make_unique<TArcThread>(setup, false);
    }
    // A file in the archive folder last changed `age` seconds before the test's clock.
    void Archived(const QString& name, const QByteArray& contents, int age = 120) {
        const QString path = Path("archive/" + name);
        WriteFile(path, contents);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the contents are written, because writing would renew the time. The age counts
        // from the test's clock, not the system's.
        ASSERT_TRUE(file.setFileTime(ToQDateTime(now).addSecs(-age), QFileDevice::FileModificationTime));
    }

    QByteArray oldZone;
};

// The folder is the name up to the date, and the archive adds year and month: 240115 gives _2401.
// Further underscores in the station's name, as in North_Well, do not move the cut. The third name
// has a date but no time part and is refused.
TEST(ArchiveNames, ImportFileNameCutAfterTheMonth) {
    struct Case {
        QString file;
        bool ok;
        QString folder;
        QString archive;
    };
    const Case cases[] = {
        {"Zelvo-045_Well 3_12345_240115_103000.000.txt", true, "Zelvo-045_Well 3_12345",
         "Zelvo-045_Well 3_12345_2401.zip"},
        {"QORV_North_Well_7_240229_000000.000.csv", true, "QORV_North_Well_7", "QORV_North_Well_7_2402.zip"},
        {"QORV_A_7_240229.txt", false, "", ""},
    };
    for (const Case& c : cases) {
        QString folder;
        QString archive;
        EXPECT_EQ(ArchiveNameOf(c.file, folder, archive), c.ok) << c.file.toStdString();
        // The two output names are compared only for accepted files; for a refused one their
        // contents are left open.
        if (c.ok) {
            EXPECT_EQ(folder, c.folder);
            EXPECT_EQ(archive, c.archive);
        }
    }
}

TEST_F(ArchiverTest, ZipsByStationAndMonthIntoTheStationFolderOrAnArchiveAtTheRoot) {
    const QString january1 = "QORV_Well 3_12345_240115_103000.000.txt";
    const QString january2 = "QORV_Well 3_12345_240131_235959.000.csv";
    const QString february = "QORV_Well 3_12345_240201_000000.000.txt";
    const QString rootStation = "SBD_Buoy_777_240301_120000.000.json";
    const QString young = "QORV_Well 3_12345_240115_110000.000.txt";
    const QString empty = "QORV_Well 3_12345_240115_120000.000.txt";
    Archived(january1, "j1");
    Archived(january2, "j2");
    Archived(february, "f");
    Archived(rootStation, "r");
    // At 30 seconds this file is too fresh to be zipped, while the others, at 120 seconds, are old
    // enough.
    Archived(young, "y", 30);
    // An empty file is deleted without becoming a member of the January archive.
    Archived(empty, "");
    WriteFile(Path("archive/notes.txt"), "not an import file");
    // An archive of that name lying directly in the archive folder is used as it is.
    {
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(Path("archive/SBD_Buoy_777_2403.zip")).constData(),
                              ZIP_CREATE, &error);
        ASSERT_NE(zip, nullptr);
        // libzip reads the buffer only in zip_close, so it must live until then; a string literal
        // does. The final 0 tells libzip not to free it.
        zip_source_t* source = zip_source_buffer(zip, "old", 3, 0);
        ASSERT_GE(zip_file_add(zip, "earlier.json", source, 0), 0);
        ASSERT_EQ(zip_close(zip), 0);
    }
    auto archiver = MakeArchiver();
    ASSERT_TRUE(archiver->ZipMode);

    EXPECT_FALSE(archiver->RunPass()) << "a short pass waits its interval before the next";
    const QString station = Path("archive/QORV_Well 3_12345/");
    EXPECT_EQ(ZipMembers(station + "QORV_Well 3_12345_2401.zip"), QStringList({january1, january2}));
    EXPECT_EQ(ZipMembers(station + "QORV_Well 3_12345_2402.zip"), QStringList({february}));
    EXPECT_EQ(ZipMembers(Path("archive/SBD_Buoy_777_2403.zip")), QStringList({rootStation, "earlier.json"}));
    // Since the archive at the root was used, no station folder may appear beside it.
    EXPECT_FALSE(Exists(Path("archive/SBD_Buoy_777")));
    for (const QString& gone : {january1, january2, february, rootStation, empty}) {
        EXPECT_FALSE(Exists(Path("archive/" + gone))) << gone.toStdString();
    }
    EXPECT_TRUE(Exists(Path("archive/" + young))) << "zipped while it may still be written";
    EXPECT_TRUE(Exists(Path("archive/notes.txt")));
    EXPECT_EQ(archiver->FailureCount(), 0);

    // The young file is now 70 seconds old. It joins the January archive made by the first pass,
    // which must keep its two earlier members.
    Advance(40);
    archiver->RunPass();
    EXPECT_EQ(ZipMembers(station + "QORV_Well 3_12345_2401.zip"), QStringList({january1, young, january2}));
    EXPECT_FALSE(Exists(Path("archive/" + young)));
}

TEST_F(ArchiverTest, ArchiveThatCannotBeWrittenIsReportedFromTheThirdPassThenSolved) {
    const QString name = "QORV_Well_1_240115_103000.000.txt";
    Archived(name, "data");
    // An archive lying at the root is preferred to the station folder, so this unusable file
    // blocks each pass until it is removed.
    WriteFile(Path("archive/QORV_Well_1_2401.zip"), "not a zip archive");
    auto archiver = MakeArchiver();
    for (int pass = 1; pass <= 4; ++pass) {
        archiver->RunPass();
        // Passes 1 and 2 fail silently, the third shows the error, and the fourth adds no second
        // line.
        EXPECT_EQ(archiver->ErrorShown, pass >= 3) << pass;
    }
    ASSERT_EQ(errors.Count(), 1) << "one line for the run of failures";
    EXPECT_TRUE(errors.Lines()[0].contains("Failed to zip: " + name + ", error# "));
    // The import file may go only once it is in an archive; after a failed pass both files must be
    // unchanged.
    EXPECT_EQ(ReadFile(Path("archive/" + name)), "data");
    EXPECT_EQ(ReadFile(Path("archive/QORV_Well_1_2401.zip")), "not a zip archive")
        << "the archive was harmed";

    QFile::remove(Path("archive/QORV_Well_1_2401.zip"));
    archiver->RunPass();
    EXPECT_FALSE(archiver->ErrorShown);
    EXPECT_EQ(archiver->FailureCount(), 0);
    // With the file at the root gone, the archive is made in the station's folder and the waiting
    // file goes in.
    EXPECT_EQ(ZipMembers(Path("archive/QORV_Well_1/QORV_Well_1_2401.zip")), QStringList({name}));
}

TEST_F(ArchiverTest, FtpModeUploadsEachVersionAndDeletesOnceItHeldItsSize) {
    FtpTestServer& server = StartServer("ftparchive");
    SKIP_WITHOUT_FTP_SERVER();
    // The store part of the address is this folder below the server's root.
    QDir().mkpath(Path("ftparchive/store"));
    auto archiver = MakeArchiver(QStringLiteral("ftp://127.0.0.1:%1/store").arg(server.Port()));
    ASSERT_FALSE(archiver->ZipMode);
    const QString name = "QORV_Well_1_240115_103000.000.txt";
    const QString uploaded = Path("ftparchive/store/" + name);
    Archived(name, "v1");

    archiver->RunPass();
    // The first upload does not delete the local file, as more data may still be added to it.
    EXPECT_EQ(ReadFile(uploaded), "v1") << "uploaded when first seen";
    Archived(name, "v1+v2");
    // The new size is first seen at this pass, and the 120 seconds count from here: the next pass
    // finds 60 of them gone, the one after that all 120. Only then are the five bytes uploaded and
    // the local file deleted.
    Advance(60);
    archiver->RunPass();  // changed: waits to hold its size
    EXPECT_EQ(ReadFile(uploaded), "v1");
    EXPECT_TRUE(Exists(Path("archive/" + name)));
    Advance(60);
    archiver->RunPass();  // not yet held for 120 s
    EXPECT_EQ(ReadFile(uploaded), "v1");
    EXPECT_TRUE(Exists(Path("archive/" + name)));
    Advance(60);
    archiver->RunPass();  // held for 120 s: the last version goes up, then the file goes
    EXPECT_EQ(ReadFile(uploaded), "v1+v2");
    EXPECT_FALSE(Exists(Path("archive/" + name)));
    EXPECT_EQ(archiver->FailureCount(), 0);
}

}  // namespace
