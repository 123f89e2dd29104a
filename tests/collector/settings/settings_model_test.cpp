// The settings dialog's model without a window: reading, checks, change detection and
// writing.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "collector/settings/settings_model.h"
#include "tests/collector/settings/settings_fixture.h"

namespace qorv::testing {
namespace {

// Runs the model on the fixture's file in the order the dialog needs: load, change the controls,
// check, ask whether anything changed, save.
class SettingsModelTest : public SettingsFileTest {
protected:
    TCollectorSettingsModel& Open() {
        // Replaces the model of an earlier call, so a reference returned before is no longer valid
        // after this.
        model_ = std::make_unique<TCollectorSettingsModel>(ini_, ProgramPath());
        model_->Load();
        return *model_;
    }
    // A file as a user leaves it: folders that exist, FTP collection and the SMS
    // modem set up, keys the dialog does not show, a TCP2FTP section.
    QString SetUpFile() {
        // The values are picked to show changes: 90 s is no whole number of minutes, 4711 is an
        // unusual rate, and "empty=" has no value. Folder creates both directories, so the checks
        // find them.
        return QStringLiteral(
                   "; kept as it is\n[SETTINGS]\nimportdir=%1\narchivedir=%2\narchive=1\ntcp=-8000\n"
                   "ftp=1\nftplocation=ftp://files.example.org/in\nftpuser=u\nftppsw=p\nftpinterval=90\n"
                   "sms=1\ncom=ttyUSB3\nbaud=4711\nftpmaxfilesize=512\nLastGeneratedSN=10000007\n"
                   "[TCP2FTP]\nlogger1=ftp://fwd.example.org;3;fu;fp\nempty=\n[OTHER]\nx=1\n")
            .arg(Folder("in"), Folder("arc"));
    }

    std::unique_ptr<TCollectorSettingsModel> model_;
};

// There is no ini file at all here. Loading must still give settings that pass the checks and can
// be saved.
TEST_F(SettingsModelTest, AFileWithoutKeysOpensWithTcpOnPort37AndCountsAsChanged) {
    TCollectorSettingsModel& model = Open();
    EXPECT_TRUE(model.Controls.TcpOn);
    EXPECT_EQ(model.Controls.TcpPort, 37);
    EXPECT_FALSE(model.Controls.FtpOn || model.Controls.PopOn || model.Controls.RadioOn);
    EXPECT_EQ(model.FirstPage(), "TCP/IP");
    EXPECT_EQ(model.Controls.Archive, 1);
    EXPECT_EQ(model.Controls.RadioRate, 9600);
    // The folders the dialog offers exist from its opening on.
    EXPECT_TRUE(QFileInfo(model.Controls.ImportDir).isDir());
    EXPECT_TRUE(QFileInfo(model.Controls.ArchiveDir).isDir());
    EXPECT_TRUE(QFileInfo(model.Controls.ConfigTransferDir).isDir());
    EXPECT_EQ(FaultText(model.Check()), "");
    // Read as -37 (off), saved as 37 (on).
    EXPECT_TRUE(model.Changed());
    QString error;
    ASSERT_TRUE(model.Save(error)) << error.toStdString();
    // Saving writes the port with its sign made from the switch: on gives 37, off would give -37.
    EXPECT_EQ(Ini("tcp"), "37");
    EXPECT_EQ(Ini("ftp"), "0");
    // Keys of settings that were never set up are not invented, while a plain switch such as ftp
    // is written as 0.
    EXPECT_FALSE(HasKey("sms"));
    EXPECT_FALSE(HasKey("ftpcafile"));
}

TEST_F(SettingsModelTest, UnchangedSettingsNeedNoWriteAndAChangeWritesOnlyTheShownKeys) {
    WriteIni(SetUpFile());
    const QString before = IniText();
    TCollectorSettingsModel& model = Open();
    EXPECT_FALSE(model.Controls.TcpOn);
    EXPECT_EQ(model.Controls.TcpPort, 8000);
    EXPECT_EQ(model.FirstPage(), "FTP");
    // Whole minutes only: 90 / 60 gives 1 and the remaining 30 s are dropped.
    EXPECT_EQ(model.Controls.FtpMinutes, 1);  // 90 s
    EXPECT_EQ(FaultText(model.Check()), "");
    // 90 s shows as one minute, which is what was read; the SMS keys are carried.
    EXPECT_FALSE(model.Changed());

    // The smallest possible change, "u" to "U", is enough to make the settings count as changed.
    model.Controls.FtpUser = QStringLiteral("U");  // texts compare with regard to case
    EXPECT_TRUE(model.Changed());
    QString error;
    ASSERT_TRUE(model.Save(error)) << error.toStdString();
    EXPECT_EQ(Ini("ftpuser"), "U");
    // Any save writes the minutes back as seconds, 1 * 60 = 60, so the 90 of the file is lost even
    // though only the user was edited.
    EXPECT_EQ(Ini("ftpinterval"), "60");
    EXPECT_EQ(Ini("tcp"), "-8000");
    // The file had no radiorate; the key appears now with the default because the dialog shows
    // that setting.
    EXPECT_EQ(Ini("radiorate"), "9600");
    // What the dialog does not show stays as it was: SMS collection is not switched off.
    EXPECT_EQ(Ini("sms"), "1");
    EXPECT_EQ(Ini("com"), "ttyUSB3");
    EXPECT_EQ(Ini("baud"), "4711");
    EXPECT_EQ(Ini("ftpmaxfilesize"), "512");
    EXPECT_EQ(Ini("LastGeneratedSN"), "10000007");
    EXPECT_EQ(ini_.ReadString("TCP2FTP", "logger1"), "ftp://fwd.example.org;3;fu;fp");
    // An entry of this section without a value does not survive a save, unlike logger1 above.
    EXPECT_FALSE(ini_.ValueExists("TCP2FTP", "empty"));
    EXPECT_EQ(ini_.ReadString("OTHER", "x"), "1");
    // The comment at the head of the file is kept, so saving edits the text and does not build it
    // anew.
    EXPECT_TRUE(IniText().startsWith("; kept as it is\n"));
    EXPECT_NE(IniText(), before);
}

TEST_F(SettingsModelTest, ARateThatIsNoneOfTheListIsWrittenEmpty) {
    WriteIni(
        QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\ntcp=5000\nradiorate=1234\n").arg(Folder("in")));
    TCollectorSettingsModel& model = Open();
    EXPECT_EQ(model.Controls.RadioRate, 0);  // none chosen
    // The rate cannot be shown, so what would be written differs from the file before the user
    // touches anything.
    EXPECT_TRUE(model.Changed());
    QString error;
    ASSERT_TRUE(model.Save(error)) << error.toStdString();
    // The key has to be there with an empty value; checking the value alone would not tell this
    // from a missing key.
    EXPECT_TRUE(HasKey("radiorate"));
    EXPECT_EQ(Ini("radiorate"), "");
}

// A file value that looks different from what would be saved is no change as long as it means the
// same to the dialog: popshared=7 is simply on, and 150 s are 2 minutes.
TEST_F(SettingsModelTest, SwitchesCompareByStateAndIntervalsByMinute) {
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\ntcp=5000\npopshared=7\npopinterval=150\n")
                 .arg(Folder("in")));
    TCollectorSettingsModel& model = Open();
    EXPECT_TRUE(model.Controls.PopShared);
    EXPECT_EQ(model.Controls.PopMinutes, 2);
    EXPECT_FALSE(model.Changed());
    model.Controls.PopMinutes = 3;
    EXPECT_TRUE(model.Changed());
    // Back to the value that was read, yet the answer below stays true. A caller cannot use
    // Changed() to see that an edit was undone.
    model.Controls.PopMinutes = 2;
    EXPECT_TRUE(model.Changed());  // once found, the change stays
}

// Prefixes are split at semicolons and each one is measured. "ABC;" fails because an empty prefix
// follows the semicolon. Quotes do not count: "A B" in quotes has three characters with its space,
// AB in quotes has two. No filter at all is allowed.
TEST_F(SettingsModelTest, FiltersNeedPrefixesOfThreeCharacters) {
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\n").arg(Folder("in")));
    TCollectorSettingsModel& model = Open();
    const struct {
        const char* filters;
        bool passes;
    } cases[] = {
        {"", true},    {"ABC", true},     {"ABC;DEFG", true}, {"\"A B\";XYZ", true},
        {"AB", false}, {"ABC;DE", false}, {"ABC;", false},    {"\"AB\";XYZ", false},
    };
    for (const auto& c : cases) {
        model.Controls.Filters = QLatin1String(c.filters);
        const auto fault = model.Check();
        EXPECT_EQ(!fault, c.passes) << c.filters;
        if (fault) {
            EXPECT_EQ(fault->Control, "FiltersEdit");
            EXPECT_EQ(fault->Page, "General");
            // An empty message means that the box is only marked and no text is shown.
            EXPECT_EQ(fault->Message, "");
        }
    }
}

// Every row spoils settings that are otherwise good and names the one fault expected. The rows of
// a group fill in one box more each time, so the checks are seen to go on from location to user to
// password.
TEST_F(SettingsModelTest, ChecksStopAtTheFirstFaultInTheirOrder) {
    const QString in = Folder("in");
    WriteIni(QStringLiteral("[SETTINGS]\nimportdir=%1\narchivedir=%2\n").arg(in, Folder("arc")));
    const struct {
        const char* name;
        std::function<void(TSettingsControls&)> change;
        const char* control;
        const char* page;
        const char* message;
    } cases[] = {
        {"missing import folder", [](auto& c) { c.ImportDir = "/no/such/folder"; }, "ImportDirEdit",
         "General", ""},
        {"archive in the import folder in other case",
         [&](auto& c) {
             // Paths are compared without regard to case, so the upper-case spelling counts as the
             // same folder.
             c.ArchiveDir = in.toUpper();
             c.ImportDir = in;
         },
         "ArcDirEdit", "Archive", "Import and Archive directories may not be the same!"},
        {"archive in the import folder written otherwise", [&](auto& c) { c.ArchiveDir = in + "/../in/"; },
         "ArcDirEdit", "Archive", "Import and Archive directories may not be the same!"},
        {"archive folder missing", [](auto& c) { c.ArchiveDir.clear(); }, "ArcDirEdit", "Archive", ""},
        {"archive to FTP without location", [](auto& c) { c.Archive = 2; }, "ArcLocEdit", "Archive", ""},
        {"archive to the collected location",
         [](auto& c) {
             // Scheme, host and folder differ in case only, which still makes them one location.
             // FtpOn is set because the comparison is with a location that is being collected.
             c.Archive = 2;
             c.FtpOn = true;
             c.FtpLocation = "ftp://h/In";
             c.ArchiveLocation = "FTP://H/in";
         },
         "ArcLocEdit", "Archive", "Collect and Archive FTP locations may not be the same!"},
        {"archive to the collected location written otherwise",
         [](auto& c) {
             // Both texts lead to the same place: a missing scheme means ftp, 21 is the usual FTP
             // port, and doubled or trailing slashes are ignored.
             c.Archive = 2;
             c.FtpOn = true;
             c.FtpLocation = "ftp://h/in/";
             c.ArchiveLocation = "h:21//in";
         },
         "ArcLocEdit", "Archive", "Collect and Archive FTP locations may not be the same!"},
        {"archive user",
         [](auto& c) {
             // FTP collection stays off in this row and the next, so the location has nothing to
             // be compared with and the check moves on to the empty user.
             c.Archive = 2;
             c.ArchiveLocation = "ftp://a";
         },
         "ArcUserEdit", "Archive", ""},
        {"archive password",
         [](auto& c) {
             c.Archive = 2;
             c.ArchiveLocation = "ftp://a";
             c.ArchiveUser = "u";
         },
         "ArcPswEdit", "Archive", ""},
        {"tunnel without token",
         [](auto& c) {
             // The token is cleared as well, so that the switch is on with nothing to identify the
             // tunnel.
             c.TunnelOn = true;
             c.Token.clear();
         },
         "TokenEdit", "TCP/IP", ""},
        {"FTP location", [](auto& c) { c.FtpOn = true; }, "FTPLocEdit", "FTP", ""},
        {"FTP password",
         [](auto& c) {
             c.FtpOn = true;
             // Any text will do as a location: these checks look for empty boxes and do not
             // connect.
             c.FtpLocation = "x";
             c.FtpUser = "u";
         },
         "FTPPswEdit", "FTP", ""},
        {"POP server", [](auto& c) { c.PopOn = true; }, "PopHostEdit", "E-mail", ""},
        {"POP user",
         [](auto& c) {
             c.PopOn = true;
             c.PopHost = "h";
         },
         "PopUserEdit", "E-mail", ""},
        {"radio port",
         [](auto& c) {
             c.RadioOn = true;
             // Cleared so that the row does not depend on a port that loading may have put there.
             c.RadioPort.clear();
         },
         "RadioPortList", "Radio", ""},
    };
    for (const auto& c : cases) {
        // Loads the file again for each row, because the change of the row before is still in the
        // old model's controls.
        TCollectorSettingsModel& model = Open();
        c.change(model.Controls);
        const auto fault = model.Check();
        // Ends the test at the first row without a fault, since the lines below dereference it.
        ASSERT_TRUE(fault) << c.name;
        EXPECT_EQ(fault->Control, QLatin1String(c.control)) << c.name;
        EXPECT_EQ(fault->Page, QLatin1String(c.page)) << c.name;
        EXPECT_EQ(fault->Message, QLatin1String(c.message)) << c.name;
    }
}

TEST_F(SettingsModelTest, TunnelSwitchedOffWithTcpOnSavesAnEmptyToken) {
    WriteIni(
        QStringLiteral("[SETTINGS]\nimportdir=%1\narchive=0\ntcp=37\ntunneltoken=abc\n").arg(Folder("in")));
    TCollectorSettingsModel& model = Open();
    EXPECT_TRUE(model.Controls.TunnelOn);
    model.Controls.TunnelOn = false;
    // Check() does more than look: with the tunnel off it also empties the token. It therefore has
    // to run before Changed() and Save(), which work on the emptied value.
    EXPECT_EQ(FaultText(model.Check()), "");
    EXPECT_EQ(model.Controls.Token, "");
    ASSERT_TRUE(model.Changed());
    QString error;
    ASSERT_TRUE(model.Save(error));
    // The key stays in the file with an empty value, where other unused keys are left out.
    EXPECT_TRUE(HasKey("tunneltoken"));
    EXPECT_EQ(Ini("tunneltoken"), "");
}

TEST_F(SettingsModelTest, TunnelTokensAreRandomUuids) {
    const QString first = TCollectorSettingsModel::NewTunnelToken();
    const QString second = TCollectorSettingsModel::NewTunnelToken();
    // The fixed 4 in the third group is the version of a random UUID, and 8, 9, a or b at the
    // start of the fourth group is its variant. Letters must be lower case and there are no
    // braces.
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
}

TEST_F(SettingsModelTest, ArchivingToFtpTakesTheCollectedLocationWhenItHasNone) {
    TCollectorSettingsModel& model = Open();
    model.Controls.FtpLocation = "ftp://h/in";
    model.Controls.FtpUser = "u";
    model.Controls.FtpPassword = "p";
    model.Controls.FtpPassive = true;
    // The archive location is still empty, so all four FTP values are copied, passive mode
    // included.
    model.ArchiveToFtpChosen();
    EXPECT_EQ(model.Controls.ArchiveLocation, "ftp://h/in");
    EXPECT_EQ(model.Controls.ArchiveUser, "u");
    EXPECT_EQ(model.Controls.ArchivePassword, "p");
    EXPECT_TRUE(model.Controls.ArchivePassive);
    model.Controls.FtpLocation = "ftp://other";
    // By now the archive has a location of its own, so choosing FTP again must not overwrite it
    // with the new collected one.
    model.ArchiveToFtpChosen();
    EXPECT_EQ(model.Controls.ArchiveLocation, "ftp://h/in");
}

TEST_F(SettingsModelTest, AFailedWriteIsReported) {
    // Nothing can be created in /proc, not even by root.
    platform::TIniFile unwritable(QStringLiteral("/proc/qorv-no-such-file.ini"));
    // Built directly, since Open() would tie the model to the fixture's writable file.
    TCollectorSettingsModel model(unwritable, ProgramPath());
    model.Load();
    QString error;
    // A failed save is told by the return value and explained in error, which the dialog needs for
    // its message.
    EXPECT_FALSE(model.Save(error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace qorv::testing
