/*
 * Drives a backup server pass by pass and checks what a pass leaves in the status list, the log
 * file, the INI file, the messenger and the backup folder. A test usually arranges its condition
 * first, such as a blocked file name or an INI value, then calls Start() and alternates between
 * moving `now` and calling Pass(). The server takes its time from the fixture, so no retry is
 * waited for in real time. Settings are written before Start(), and a test that changes one later
 * starts a new server.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "tests/backupserver/backup_fixture.h"
#include "tests/collector/messenger_log.h"

// Failed backups: shown, logged, retried 5 minutes later, one messenger error for a
// whole run of failures.
namespace qorv::testing {
namespace {

// TDateTime counts in days, and a day has 24 * 60 / 5 = 288 spans of five minutes.
constexpr TDateTime kFiveMinutes = 1.0 / 288;

// Follows one error through its life: raised by the first failure, kept through the second, solved
// by the success.
TEST_P(BackupServerTest, TwoFailuresAndASuccessRaiseOneErrorAndSolveIt) {
    const QString target = databaseFolder + "/backup_" + Extension();
    // A folder where the intermediate file goes cannot be removed: the pass fails.
    ASSERT_TRUE(QDir().mkpath(target + ".partial/inside"));
    Start();
    Pass();
    const QString failure = "Failed to delete intermediate backup file: " + target + ".partial";
    ASSERT_TRUE(Shown(failure)) << qPrintable(Status().join('\n'));
    // Exact equality of floating-point times holds because the injected clock stands still during
    // a pass.
    EXPECT_EQ(server->NextAttemptTime(), now + kFiveMinutes);
    ASSERT_EQ(Errors(*messenger).size(), 1);
    EXPECT_EQ(Errors(*messenger).first().Value("eventtext"), failure);
    const int number = server->BackupErrorNumber();
    EXPECT_GE(number, 0);
    // The number is also in the INI file, where it outlives the server object.
    EXPECT_EQ(Ini("BackupError").toInt(), number);

    // Retried only after 5 minutes, with the same schedule and file name.
    now += kFiveMinutes / 2;
    // 2.5 minutes after the failure: not due yet, so the log keeps its one line.
    Pass();
    EXPECT_EQ(LogLines().size(), 1);
    // Now 7.5 minutes after the first failure, so the retry is due. It fails too, and the next one
    // is due at 12.5 minutes.
    now += kFiveMinutes;
    Pass();
    EXPECT_EQ(LogLines().size(), 2);
    EXPECT_TRUE(LogLines().last().endsWith(failure));
    EXPECT_EQ(Errors(*messenger).size(), 1);

    ASSERT_TRUE(QDir(target + ".partial").removeRecursively());
    // Brings the clock to 13 minutes, half a minute past the due time, so that rounding in the
    // sums cannot make the pass come too early.
    now += kFiveMinutes * 1.1;
    Pass();
    EXPECT_TRUE(QFileInfo(target).isFile());
    ASSERT_EQ(Solves(*messenger).size(), 1);
    EXPECT_EQ(Solves(*messenger).first().IntValue("sequencenumber"), number);
    EXPECT_EQ(server->BackupErrorNumber(), -1);
    EXPECT_EQ(Ini("BackupError"), "-1");
    EXPECT_EQ(Errors(*messenger).size(), 1);
}

TEST_P(BackupServerTest, WithoutTheMessengerFailuresAreStillShownAndLogged) {
    // Both the test's messenger and the installed one have to go. SetUp() installs it again for
    // the next test, and the reset in TearDown() does no harm on an empty pointer.
    messenger.reset();
    TestMessenger::Uninstall();
    SetIni("backupdirectory", folder.filePath("missing"));
    Start();
    Pass();
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines().first().contains("Failed to backup database")) << qPrintable(LogLines().first());
    // With nobody to give out a number, the key is either not written or holds -1.
    EXPECT_TRUE(Ini("BackupError").isEmpty() || Ini("BackupError") == "-1");
    EXPECT_EQ(server->BackupErrorNumber(), -1);
    // A failure without a messenger must not stop the timer, or there would be no further attempt.
    EXPECT_TRUE(server->TimerActive());
}

TEST_P(BackupServerTest, TheDatabaseFileItselfIsNeverTheBackupWhateverItsName) {
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "file databases only";
    }
    const QFileInfo database(SqliteFileOf(testDatabase->ConnectionString()));
    // The same file through a link to its folder.
    const QString linked = folder.filePath("linked");
    // Through the link the backup path differs from the database path as text, so comparing the
    // two strings would not reveal that they are one file.
    ASSERT_TRUE(QFile::link(database.absolutePath(), linked));
    SetIni("backupdirectory", linked);
    // The backup is named prefix plus extension: for a database x.db the prefix x gives x.db
    // again.
    SetIni("filenameprefix", database.completeBaseName());
    Start();
    Pass();
    EXPECT_TRUE(Shown("Database file and backup file may not be the same: " + linked + "/" + database.fileName()));
    EXPECT_EQ(LogLines().size(), 1);

    // A name that differs only in case is another file here.
    SetIni("filenameprefix", database.completeBaseName().toUpper());
    // Replaces the server with one that reads the new prefix. It tries at once although `now` has
    // not moved, and the log still has one line because this pass succeeds.
    Start();
    Pass();
    EXPECT_TRUE(QFileInfo(linked + "/" + database.completeBaseName().toUpper() + ".db").isFile());
    EXPECT_EQ(LogLines().size(), 1);
}

TEST_P(BackupServerTest, ARemovableVolumeIsWaitedForSilentlyAndGetsTheBackupInItsRoot) {
    SetIni("removablemedia", "1");
    Start();
    // Counted after Start(), which may show lines of its own; only what the passes add matters.
    const int lines = Status().size();
    Pass();
    Pass();
    EXPECT_EQ(Status().size(), lines);
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_TRUE(Errors(*messenger).isEmpty());

    // The server asks for the volume through a callback that reads this member, and an empty
    // string means there is none.
    volume = folder.filePath("stick");
    ASSERT_TRUE(QDir().mkpath(volume));
    // The clock has not moved since the waiting passes, yet the backup is made: waiting does not
    // count as a failure and brings no five-minute delay.
    Pass();
    EXPECT_TRUE(QFileInfo(volume + "/backup_" + Extension()).isFile()) << qPrintable(Status().join('\n'));
    EXPECT_EQ(server->BackupDirectory(), volume);
}

TEST_P(BackupServerTest, AnUnsupportedDatabaseFailsEveryPass) {
    // Start() would use the standard options, so the server is built here from a changed copy and
    // FormCreate() is called by hand.
    server = std::make_unique<TBackupServer>([this] {
        auto options = Options();
        options.ConnectionString = "Provider=OraOLEDB.Oracle;Data Source=plant;";
        return options;
    }());
    server->FormCreate();
    Pass();
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines().first().endsWith(" Database type not supported"));
}

TEST_P(BackupServerTest, AHeartbeatGoesEveryFiveMinutesWhetherDueOrNot) {
    Start();
    Pass();
    // Removes the heartbeat of the first pass. The next checks come 2.5 and 7.5 minutes after it,
    // one on each side of the five minutes.
    messenger->ClearRequests();
    now += kFiveMinutes / 2;
    Pass();
    EXPECT_TRUE(Heartbeats(*messenger).isEmpty());
    now += kFiveMinutes;
    Pass();
    EXPECT_EQ(Heartbeats(*messenger).size(), 1);
}

TEST_P(BackupServerTest, HeartbeatAndRetryKeepTheirPaceWhenSummerTimeEnds) {
    // A failed backup at 02:57 summer time; six minutes later the clocks read 02:03.
    const QString target = databaseFolder + "/backup_" + Extension();
    ASSERT_TRUE(QDir().mkpath(target + ".partial/inside"));
    now = EncodeDate(2026, 10, 25) + EncodeTime(2, 57, 0);
    Start();
    Pass();
    ASSERT_EQ(LogLines().size(), 1);
    messenger->ClearRequests();
    // One hour back and six minutes on (1.2 * 5): 02:57 becomes 02:03, 54 minutes earlier on the
    // wall clock.
    now -= 1.0 / 24 - kFiveMinutes * 1.2;
    // The monotonic clock is derived from `now`, so the hour taken off is added here: -54 + 60
    // leaves the six minutes that really passed. Measured by the wall clock, the retry would not
    // be due until 03:02.
    elapsedMs += 3600 * 1000;
    Pass();
    EXPECT_EQ(Heartbeats(*messenger).size(), 1);
    EXPECT_EQ(LogLines().size(), 2);
}

TEST_P(BackupServerTest, AWrongServerPasswordFailsWithoutShowingIt) {
    if (!IsPostgreSQL()) {
        GTEST_SKIP() << "server databases only";
    }
    const QString secret = "Wr0ng-Secret";
    server = std::make_unique<TBackupServer>([&] {
        auto options = Options();
        // Works on a copy, since replace() changes the string in place. The pattern stops at the
        // next semicolon, so the other parts of the connection string stay as they are.
        options.ConnectionString = QString(testDatabase->ConnectionString())
                                       .replace(QRegularExpression("Password=[^;]*"), "Password=" + secret);
        return options;
    }());
    server->FormCreate();
    Pass();
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines().first().contains("password authentication failed")) << qPrintable(LogLines().first());
    // The reason for the failure is passed on to the log, the status list and the messenger, so
    // the password is looked for in all three.
    EXPECT_FALSE(LogLines().first().contains(secret));
    EXPECT_FALSE(Status().join('\n').contains(secret));
    EXPECT_FALSE(Errors(*messenger).first().Value("eventtext").contains(secret));
}

}  // namespace
}  // namespace qorv::testing
