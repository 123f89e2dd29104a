/*
 * Checks how INI text becomes collector settings and which worker threads those settings start.
 * Most tests parse a string through Read with one fixed program path, so the expected folders are
 * plain literals; the thread tests hand the result on to PlanCollectorThreads. The last three
 * tests use the fixture's program folder instead, because they look at effects on disk: folders
 * created, a serial number counter and error numbers written back to the INI file.
 */
#include <gtest/gtest.h>

#include "collector/core/collector_settings.h"
#include "collector/core/station_table.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "tests/collector/collector_fixture.h"

using qorv::platform::IniDocument;

namespace {

// The path supplies both parts of the default locations: the folder /opt/q and the base name
// QORVDataCollector. An empty file therefore gives /opt/q/import/QORVDataCollector for imports and
// /opt/q/QORVDataCollector.dat for the backup file.
TCollectorSettings Read(const char* ini) {
    return ReadCollectorSettings(IniDocument(QString::fromUtf8(ini)),
                                 QStringLiteral("/opt/q/QORVDataCollector"));
}

// One row of the thread table. forwardFolder stands beside the INI text because
// PlanCollectorThreads takes it as a separate argument and does not find it in the settings.
struct PlanCase {
    const char* name;
    const char* ini;
    bool forwardFolder;
    TCollectorThreadPlan expected;
};

// Seven bools in a row: a swapped pair still compiles, so keep the order forwarder, TCP, POP, SMS,
// radio, FTP, archiver. Store and Disk are not set here, and the test loop checks them without
// using the expected plan.
TCollectorThreadPlan Plan(bool fwd, bool tcp, bool pop, bool sms, bool radio, bool ftp, bool arc) {
    TCollectorThreadPlan plan;
    plan.Forwarder = fwd;
    plan.TcpServer = tcp;
    plan.Pop = pop;
    plan.Sms = sms;
    plan.Radio = radio;
    plan.Ftp = ftp;
    plan.Archiver = arc;
    return plan;
}

}  // namespace

TEST(CollectorSettings, DefaultsOfAnEmptyFile) {
    const TCollectorSettings s = Read("");
    EXPECT_EQ(s.importdir, "/opt/q/import/QORVDataCollector");
    EXPECT_EQ(s.tcp, 0);
    EXPECT_EQ(s.cfgxfrdir, "");  // read only with TCP on
    EXPECT_EQ(s.ftpinterval, 60);
    // Held in bytes while the INI key counts in units of 1024, so the default of 256 becomes
    // 262144.
    EXPECT_EQ(s.ftpmaxfilesize, 256 * 1024);
    EXPECT_EQ(s.ftptransfertimeout, 60);
    EXPECT_EQ(s.archive, 1);
    EXPECT_EQ(s.archivedir, "/opt/q/archive/QORVDataCollector");
    EXPECT_EQ(s.arczip, 1);
    EXPECT_EQ(s.backupfile, "/opt/q/QORVDataCollector.dat");
    EXPECT_EQ(s.stationsfile, "/opt/q/QORVDataCollector.lst");
    EXPECT_EQ(s.radiorate, 9600);
    EXPECT_EQ(s.baud, 19200);
    EXPECT_EQ(s.DiskArchiveFolder(), s.archivedir);
}

TEST(CollectorSettings, SwitchedOffKeysAreNotRead) {
    // The lower-case section name and the upper-case TCP key also show that lookups ignore case.
    // FTP, POP and SMS are off with 0 and radio with -1; the keys that belong to them are present
    // but must come back empty.
    const TCollectorSettings s = Read(
        "[settings]\nTCP=8000\nfilters=ab;\"cd "
        "e\"\nftp=0\nftplocation=ftp://h\nftpuser=u\npop=0\npophost=mail\n"
        "radio=-1\nradioport=/dev/ttyS0\nsms=0\ncom=/dev/ttyUSB0\narclocation=ftp://"
        "arc\narchive=1\narcuser=a\n"
        "ftpmaxfilesize=10\nftptransfertimeout=30\n");
    EXPECT_EQ(s.tcp, 8000);
    EXPECT_EQ(s.cfgxfrdir, "/opt/q/ConfigTransfer");
    // Filters are upper-cased as one string. Quotes and separators stay in place, so the value can
    // still be split into fields afterwards.
    EXPECT_EQ(s.filters, "AB;\"CD E\"");
    EXPECT_EQ(s.ftplocation, "");
    EXPECT_EQ(s.ftpuser, "");
    EXPECT_EQ(s.pophost, "");
    EXPECT_EQ(s.radioport, "");
    EXPECT_EQ(s.com, "");
    EXPECT_EQ(s.arclocation, "");  // only archive 2 uses it
    EXPECT_EQ(s.arcuser, "");
    // Size and timeout are read even with ftp=0, unlike the location and the user.
    EXPECT_EQ(s.ftpmaxfilesize, 10 * 1024);
    // Time spans are fractions of a day, so 30 seconds become 30 / 86400, about 0.00035.
    EXPECT_DOUBLE_EQ(s.TransferTimeoutSpan(), 30 / 86400.0);
}

TEST(CollectorSettings, ArchiveDefaultFollowsTheFtpArchiveLocation) {
    // There is no archive key here: a given arclocation alone moves the default from 1 to 2, and
    // only then are its user and password read.
    const TCollectorSettings s = Read("[SETTINGS]\narclocation=ftp://arc/x\narcuser=a\narcpsw=p\n");
    EXPECT_EQ(s.archive, 2);
    EXPECT_EQ(s.arclocation, "ftp://arc/x");
    EXPECT_EQ(s.arcuser, "a");
    EXPECT_EQ(s.arcpsw, "p");
    EXPECT_EQ(Read("[SETTINGS]\narchive=0\n").DiskArchiveFolder(), "");
}

TEST(CollectorSettings, WhichThreadsStart) {
    // Rows about other threads set archive=0, because the defaults (archive 1, arczip 1) already
    // start the archiver, as the first row shows. Archive 1 needs zip for that thread, while
    // archive 2 needs zip or a location. TCP needs a positive number, and FTP needs a location and
    // must not be switched off.
    const PlanCase cases[] = {
        {"nothing set", "", false, Plan(false, false, false, false, false, false, true)},
        {"forward folder", "[SETTINGS]\narchive=0", true,
         Plan(true, false, false, false, false, false, false)},
        {"tcp port", "[SETTINGS]\ntcp=5000\narchive=0", false,
         Plan(false, true, false, false, false, false, false)},
        {"tcp 0", "[SETTINGS]\ntcp=0\narchive=0", false,
         Plan(false, false, false, false, false, false, false)},
        {"tcp negative", "[SETTINGS]\ntcp=-37\narchive=0", false,
         Plan(false, false, false, false, false, false, false)},
        {"tcp not a number", "[SETTINGS]\ntcp=x5\narchive=0", false,
         Plan(false, false, false, false, false, false, false)},
        {"ftp on, empty location", "[SETTINGS]\nftp=1\narchive=0", false,
         Plan(false, false, false, false, false, false, false)},
        {"ftp on with location", "[SETTINGS]\nftplocation=ftp://h/in\narchive=0", false,
         Plan(false, false, false, false, false, true, false)},
        {"ftp off with location", "[SETTINGS]\nftp=0\nftplocation=ftp://h/in\narchive=0", false,
         Plan(false, false, false, false, false, false, false)},
        {"pop, radio, sms", "[SETTINGS]\npophost=mail\nradioport=/dev/ttyS1\ncom=/dev/ttyUSB0\narchive=0",
         false, Plan(false, false, true, true, true, false, false)},
        {"archive 0", "[SETTINGS]\narchive=0\narczip=1", false,
         Plan(false, false, false, false, false, false, false)},
        {"archive 1 without zip", "[SETTINGS]\narchive=1\narczip=0\narclocation=ftp://a", false,
         Plan(false, false, false, false, false, false, false)},
        {"archive 2 without location, zip on", "[SETTINGS]\narchive=2", false,
         Plan(false, false, false, false, false, false, true)},
        {"archive 2 without location, zip off", "[SETTINGS]\narchive=2\narczip=0", false,
         Plan(false, false, false, false, false, false, false)},
        {"archive 2 with location, zip off", "[SETTINGS]\narchive=2\narczip=0\narclocation=ftp://a", false,
         Plan(false, false, false, false, false, false, true)},
    };
    for (const PlanCase& c : cases) {
        // All rows share the same checks below, so a failure is traceable to its row only through
        // this name.
        SCOPED_TRACE(c.name);
        const TCollectorThreadPlan plan = PlanCollectorThreads(Read(c.ini), c.forwardFolder);
        // Store and Disk have to run in every row, even with everything else switched off.
        EXPECT_TRUE(plan.Store);
        EXPECT_TRUE(plan.Disk);
        EXPECT_EQ(plan.Forwarder, c.expected.Forwarder);
        EXPECT_EQ(plan.TcpServer, c.expected.TcpServer);
        EXPECT_EQ(plan.Pop, c.expected.Pop);
        EXPECT_EQ(plan.Sms, c.expected.Sms);
        EXPECT_EQ(plan.Radio, c.expected.Radio);
        EXPECT_EQ(plan.Ftp, c.expected.Ftp);
        EXPECT_EQ(plan.Archiver, c.expected.Archiver);
    }
}

TEST(CollectorSettings, SplitsQuotedFields) {
    // Outside quotes a blank separates fields just like ";", and blanks around a field are
    // dropped. Inside quotes both are ordinary text and a doubled quote stands for one. A trailing
    // ";" adds an empty field, empty text gives no field, and an unclosed quote runs to the end.
    const struct {
        const char* text;
        QStringList fields;
    } cases[] = {
        {"", {}},
        {"a;b", {"a", "b"}},
        {"  a ; b ", {"a", "b"}},
        {"a;;b", {"a", "", "b"}},
        {"a;b;", {"a", "b", ""}},
        {"a b", {"a", "b"}},
        {"\"a b;c\";d", {"a b;c", "d"}},
        {"\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitQuotedFields(QString::fromUtf8(c.text)), c.fields) << c.text;
    }
}

TEST(CollectorSettings, Tcp2FtpEntries) {
    const TCollectorSettings s = Read(
        "[TCP2FTP]\n"
        "plain=ftp://h/in\n"
        "full=\"ftp://h/a b\";7;\"ftp user\";\"p;w\"\n"
        "low=ftp://h/low;1\n"
        "zero=ftp://h/z;0;;\n"
        "word=ftp://h/w;x;fu\n"
        "nolocation=;3;u;p\n"
        "blank=\n"
        "active=ftp://h/act;6\n");
    const QList<TTcp2FtpEntry> entries = s.Tcp2FtpEntries();
    // Eight lines give six entries: "nolocation" and "blank" have no location and are dropped. The
    // rest keep their file order, which the indexes below rely on.
    ASSERT_EQ(entries.size(), 6);

    EXPECT_EQ(entries[0].TcpUser, "plain");
    EXPECT_EQ(entries[0].FtpLocation, "ftp://h/in");
    EXPECT_EQ(entries[0].Mode, 2);
    // Without an FTP user the key, which is the TCP user's name, is used.
    EXPECT_EQ(entries[0].FtpUser, "plain");
    EXPECT_EQ(entries[0].FtpPassword, "");
    EXPECT_TRUE(entries[0].Passive());
    EXPECT_FALSE(entries[0].AlsoImport());

    EXPECT_EQ(entries[1].FtpLocation, "ftp://h/a b");
    EXPECT_EQ(entries[1].Mode, 7);
    EXPECT_EQ(entries[1].FtpUser, "ftp user");
    EXPECT_EQ(entries[1].FtpPassword, "p;w");
    EXPECT_FALSE(entries[1].Passive());
    // Mode 2 is passive without import, 6 is active without import and 7 is active with import.
    EXPECT_TRUE(entries[1].AlsoImport());

    EXPECT_EQ(entries[2].Mode, 2);  // below 2 counts as 2
    EXPECT_EQ(entries[3].Mode, 2);
    // An FTP user field that is present but empty falls back to the key as well.
    EXPECT_EQ(entries[3].FtpUser, "zero");
    EXPECT_EQ(entries[4].Mode, 2);  // no number
    EXPECT_EQ(entries[4].FtpUser, "fu");
    EXPECT_EQ(entries[5].TcpUser, "active");
    EXPECT_FALSE(entries[5].Passive());
    EXPECT_FALSE(entries[5].AlsoImport());
}

// A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F to share
// one.
class CollectorSettingsFile : public qorv::testing::CollectorTest {};

TEST_F(CollectorSettingsFile, LoadingCreatesTheFoldersThatAreSwitchedOn) {
    WriteIni(
        QStringLiteral(
            "[SETTINGS]\nimportdir=%1/in/coming\ntcp=1\ncfgxfrdir=%1/cfg\narchive=0\narchivedir=%1/arc\n")
            .arg(ProgramFolder())
            .toUtf8());
    const TCollectorSettings s = LoadCollectorSettings();
    // "in" does not exist beforehand either, so missing parent folders have to be created too.
    EXPECT_TRUE(QDir(InProgramFolder("in/coming")).exists());
    EXPECT_TRUE(QDir(InProgramFolder("cfg")).exists());
    EXPECT_FALSE(QDir(InProgramFolder("arc")).exists());
    EXPECT_EQ(s.backupfile, CollectorProgramPath() + ".dat");
}

TEST_F(CollectorSettingsFile, FirstGeneratedSerialNumberAndTheNext) {
    TStationTable table;
    EXPECT_EQ(table.NextGeneratedSerialNumber(), 10000000);
    EXPECT_EQ(table.NextGeneratedSerialNumber(), 10000001);
    // The INI keeps the number handed out last, not the next free one.
    EXPECT_EQ(CollectorIniFile().ReadInteger("SETTINGS", "LastGeneratedSN", 0), 10000001);
}

TEST_F(CollectorSettingsFile, ErrorNumbersDefaultToNoneAndSurviveRewrites) {
    EXPECT_EQ(ReadErrorNumber("TCPServerError"), -1);
    WriteIni("[SETTINGS]\ntcppsw=secret\n");
    WriteErrorNumber("TCPServerError", 12);
    WriteErrorNumber("StoreError", 3);
    // The second write must leave the first number in place, and the name is found in any case.
    EXPECT_EQ(ReadErrorNumber("tcpservererror"), 12);
    EXPECT_EQ(ReadErrorNumber("StoreError"), 3);
    // Writing an error number rewrites a file that also holds a readable password, so the other
    // keys must survive and neither group nor others may read it.
    EXPECT_TRUE(ReadFile(CollectorIniFileName()).contains("tcppsw=secret"));
    EXPECT_EQ(QFile(CollectorIniFileName()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}
