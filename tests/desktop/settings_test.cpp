/*
 * Checks how the desktop settings are read from and written to an INI file, which period the
 * program starts with, and which work folder it picks. The file and folder tests each work in a
 * temporary folder of their own, which Qt removes when the test ends. The period test needs no
 * files and runs StartPeriod over a table of cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>

#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/mainwindow/startup/desktop_settings.h"
#include "platform/ini_file.h"

namespace {

// The folder exists but the file in it is never created, so each value read here is a default.
TEST(DesktopSettings, MissingFileGivesTheDefaults) {
    QTemporaryDir folder;
    const qorv::platform::TIniFile ini(folder.filePath("missing.INI"));
    const TDesktopSettings s = TDesktopSettings::Read(ini);
    EXPECT_EQ(s.lastLocation, 2);
    EXPECT_EQ(s.navPanelWidth, 224);
    EXPECT_EQ(s.playerPeriodFactor, 1);
    EXPECT_EQ(s.playerPeriod, 2);
    EXPECT_EQ(s.searchInfo.type, 1);
    EXPECT_EQ(s.searchInfo.alarmCondition, 2);
    EXPECT_EQ(s.searchInfo.minimum, 0);
    EXPECT_EQ(s.searchInfo.maximum, 100);
    EXPECT_EQ(ReadAppRunning(ini), 0);
}

TEST(DesktopSettings, RoundTripUnderACommaDecimalLocale) {
    // Copies the current default QLocale, which the lines below replace. Qt and the C library keep
    // separate locales, so number formatting has to withstand a decimal comma from either one. If
    // de_DE.UTF-8 is not installed, setlocale changes nothing and only the Qt half is in force.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QTemporaryDir folder;
    qorv::platform::TIniFile ini(folder.filePath("qorvLumetrax.INI"));
    TDesktopSettings s;
    s.lastLocation = 105;
    s.autoRefresh = 5;
    s.startOfPeriod = 46000.25;
    s.endOfPeriod = 46001.5;
    s.showLegend = true;
    s.navPanelWidth = 300;
    s.saveAsPath = QStringLiteral("/home/ann/reports");
    // The comma inside the name must survive the round trip as part of the value.
    s.searchInfo.name = QStringLiteral("Pump, north");
    s.searchInfo.minimum = -1.5;
    s.searchInfo.maximum = 250.125;
    s.Write(ini);
    const TDesktopSettings back = TDesktopSettings::Read(ini);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(saved);

    // Checks the stored text itself, because a reader and writer that both used a comma would
    // still agree with each other. 46000.25 must be stored as 46000.250000, with a point and six
    // decimals.
    EXPECT_EQ(ini.ReadString("SETTINGS", "startOfPeriod"), "46000.250000");
    EXPECT_EQ(ini.ReadString("SEARCHINFO", "maximum"), "250.125000");
    EXPECT_EQ(back.lastLocation, 105);
    EXPECT_DOUBLE_EQ(back.startOfPeriod, 46000.25);
    EXPECT_DOUBLE_EQ(back.endOfPeriod, 46001.5);
    EXPECT_TRUE(back.showLegend);
    EXPECT_EQ(back.navPanelWidth, 300);
    EXPECT_EQ(back.saveAsPath, "/home/ann/reports");
    EXPECT_EQ(back.searchInfo.name, "Pump, north");
    EXPECT_DOUBLE_EQ(back.searchInfo.minimum, -1.5);
    EXPECT_DOUBLE_EQ(back.searchInfo.maximum, 250.125);
}

TEST(DesktopSettings, StoredPeriodOnlyWithAutomaticRefresh) {
    const TDateTime now = 46000.6;
    TDateTime start = 0, end = 0;
    // The stored period counts only when autoRefresh is set and the stored start is not 0.
    // Otherwise the period is the whole day of now: 46000.6 gives 46000 to 46001, as in the first
    // two cases.
    const struct {
        int autoRefresh;
        double storedStart, storedEnd, start, end;
    } cases[] = {{0, 45000.5, 45001.5, 46000, 46001},
                 {5, 0, 45001.5, 46000, 46001},
                 {5, 45000.5, 45001.5, 45000.5, 45001.5}};
    for (const auto& c : cases) {
        TDesktopSettings s;
        s.autoRefresh = c.autoRefresh;
        s.startOfPeriod = c.storedStart;
        s.endOfPeriod = c.storedEnd;
        StartPeriod(s, now, start, end);
        EXPECT_DOUBLE_EQ(start, c.start);
        EXPECT_DOUBLE_EQ(end, c.end);
    }
}

TEST(DesktopFiles, WorkFolderIsPrivateToTheUser) {
    QTemporaryDir temp;
    const QString folder = PrivateWorkFolder(temp.path());
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(PrivateWorkFolder(temp.path()), folder);

    // A folder under that name opened to others is closed again.
    chmod(QFile::encodeName(folder).constData(), 0777);
    EXPECT_EQ(PrivateWorkFolder(temp.path()), folder);
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link planted under the name is not followed.
    QTemporaryDir other;
    // The real folder has to go first, since a link cannot be created under a name that is taken.
    QDir(folder).removeRecursively();
    // The returned path ends in a slash, which chopped(1) removes so that the link gets the
    // folder's bare name.
    ASSERT_TRUE(QFile::link(other.path(), folder.chopped(1)));
    const QString instead = PrivateWorkFolder(temp.path());
    EXPECT_FALSE(instead.isEmpty());
    EXPECT_NE(instead, folder);
}

TEST(DesktopFiles, WorkingPathSettingNamesAnExistingFolder) {
    QTemporaryDir temp;
    // An existing folder is used as it is, with a slash added; a missing one gives way to a folder
    // whose path contains qorvLumetrax-.
    EXPECT_EQ(ChooseWorkFolder(temp.path()), temp.path() + "/");
    const QString fallback = ChooseWorkFolder(temp.filePath("missing"));
    EXPECT_TRUE(fallback.contains("qorvLumetrax-")) << fallback.toStdString();
}

}  // namespace
