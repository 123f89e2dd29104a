/*
 * Checks TOpenAndLogin::Run, which opens the database, checks it and logs the user in, and tries
 * again in further passes when that fails. The steps it needs from outside are hooks that count
 * their calls and give scripted answers. The clock moves when Run sleeps, so three minutes of
 * retries take no real time. The tests vary whether the database opens, whether the process is
 * elevated and what the login leaves behind; a login that succeeds but leaves the connection
 * closed stands for a wish to change the data source.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "desktop/mainwindow/startup/command_line_arguments.h"
#include "desktop/mainwindow/startup/open_and_login.h"

namespace {

// The start-up passes against a database that cannot be opened (its folder is missing)
// or one that can, with a fake clock and scripted dialogs.
class OpenAndLoginTest : public ::testing::Test {
protected:
    // ChangeDataSource and Quitting stay unset, so Run has to manage without them; the tests that
    // need them fill them in.
    void SetUp() override {
        InitRegistryAndServiceNames();
        hooks.Open = [this](TVardelDatabase& db) {
            ++attempts;
            return db.OpenDatabase();
        };
        hooks.ClockMs = [this] { return nowMs; };
        hooks.Sleep = [this](int ms) {
            nowMs += ms;
            slept += ms;
        };
        hooks.CheckDatabase = [this](TVardelDatabase&, QString& status) {
            ++checks;
            status = checkText;
            // An empty `checkText` means the check passed; a text is both the failure and its
            // message.
            return checkText.isEmpty();
        };
        hooks.Login = [this](TVardelDatabase&) {
            ++logins;
            userId = loginGivesUser;
            return loginResult;
        };
        hooks.NewDatabase = [this] { return Unreachable(); };
        hooks.IsElevated = [this] { return elevated; };
        hooks.ShowMessage = [this](const QString& text) { messages << text; };
        hooks.LoggedInUserId = [this] { return userId; };
    }

    // SQLite can create a missing file but not a missing folder, so this open fails while the one
    // in Reachable succeeds.
    std::unique_ptr<TVardelDatabase> Unreachable() {
        auto db = std::make_unique<TVardelDatabase>();
        db->SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1/missing/x.db;").arg(folder.path()));
        return db;
    }
    std::unique_ptr<TVardelDatabase> Reachable() {
        auto db = std::make_unique<TVardelDatabase>();
        db->SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1/ok.db;").arg(folder.path()));
        return db;
    }

    QTemporaryDir folder;
    TOpenAndLogin::Hooks hooks;
    qint64 nowMs = 1000;
    qint64 slept = 0;
    int attempts = 0, checks = 0, logins = 0, userId = 0, loginGivesUser = 7;
    bool loginResult = true;
    bool elevated = false;
    QString checkText;
    QStringList messages;
};

TEST_F(OpenAndLoginTest, WithoutUserTwoAttemptsThenOnePerPassWhenElevated) {
    elevated = true;
    int sourceChanges = 0;
    hooks.ChangeDataSource = [&] { ++sourceChanges; };
    auto db = Unreachable();
    EXPECT_FALSE(TOpenAndLogin::Run(db, TCommandLineArguments(), hooks));
    // The first pass tries twice and the two later ones once each, since NewDatabase hands out
    // another unreachable database. Run gives up after the third pass.
    EXPECT_EQ(attempts, 2 + 1 + 1);
    EXPECT_EQ(sourceChanges, 3);
    EXPECT_EQ(slept, 0);
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(messages.size(), 3);  // each pass's open error
}

TEST_F(OpenAndLoginTest, WithUserRetriesEveryFourSecondsForThreeMinutes) {
    auto db = Unreachable();
    EXPECT_FALSE(TOpenAndLogin::Run(db, TCommandLineArguments(QStringLiteral("USER=ann&PASSWORD=x")), hooks));
    EXPECT_EQ(slept, 180000);
    // 180 / 4 + 1 is 46 tries, counting both ends of the wait, and the pass's own try makes 47.
    EXPECT_EQ(attempts, 180 / 4 + 1 + 1);  // tries at 0, 4, ..., 180 s, then the pass's own
    // Not elevated: no data-source change, a message saying why.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), TOpenAndLogin::NeedsElevationText());
}

TEST_F(OpenAndLoginTest, WithoutDataSourceDialogAnElevatedStartEndsAsFailedOpen) {
    elevated = true;
    auto db = Unreachable();
    EXPECT_FALSE(TOpenAndLogin::Run(db, TCommandLineArguments(), hooks));
    // With no way to change the data source there is no second pass, so the two tries of the first
    // are all.
    EXPECT_EQ(attempts, 2);
    EXPECT_NE(messages.last(), TOpenAndLogin::NeedsElevationText());
}

TEST_F(OpenAndLoginTest, OpensChecksAndLogsIn) {
    auto db = Reachable();
    EXPECT_TRUE(TOpenAndLogin::Run(db, TCommandLineArguments(), hooks));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(OpenAndLoginTest, FailedCheckIsShownAndTheLoginStillRuns) {
    checkText = QStringLiteral("table tags could not be made");
    auto db = Reachable();
    // The failed check does not decide the result; the login does.
    EXPECT_TRUE(TOpenAndLogin::Run(db, TCommandLineArguments(), hooks));
    EXPECT_EQ(messages, QStringList{checkText});
}

TEST_F(OpenAndLoginTest, CancelledLoginEndsTheStart) {
    loginResult = false;
    loginGivesUser = 0;
    auto db = Reachable();
    EXPECT_FALSE(TOpenAndLogin::Run(db, TCommandLineArguments(), hooks));
    EXPECT_EQ(logins, 1);
}

TEST_F(OpenAndLoginTest, ChangeDataSourceFromTheLoginNeedsElevation) {
    // The login dialog's "Change Data Source" closes the connection and says OK.
    hooks.Login = [this](TVardelDatabase& db) {
        ++logins;
        db.Close();
        return true;
    };
    auto db = Reachable();
    // The database opened and the login said yes, but the closed connection turns the result into
    // a failed start. Without elevation the user gets the explaining message.
    EXPECT_FALSE(TOpenAndLogin::Run(db, TCommandLineArguments(), hooks));
    EXPECT_EQ(messages.last(), TOpenAndLogin::NeedsElevationText());
}

// SIGTERM ends the passes after the step that runs: the kiosk's wait for its server,
// and the data-source dialog (no login follows it).
TEST_F(OpenAndLoginTest, AQuitRequestStopsThePassesAfterTheStepThatRuns) {
    bool quitting = false;
    hooks.Quitting = [&] { return quitting; };
    // The quit request arrives during the first wait, so the try at 0 s stays the only one and no
    // error is shown.
    hooks.Sleep = [&](int) { quitting = true; };
    auto db = Unreachable();
    EXPECT_FALSE(TOpenAndLogin::Run(db, TCommandLineArguments(QStringLiteral("USER=ann&PASSWORD=x")), hooks));
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(messages.isEmpty());

    quitting = false;
    elevated = true;
    hooks.Login = [this](TVardelDatabase& database) {
        ++logins;
        database.Close();  // "Change Data Source"
        return true;
    };
    hooks.ChangeDataSource = [&] { quitting = true; };
    // The next database would open, so a further pass would reach a second login. The count of 1
    // shows that the passes ended after the data-source dialog.
    hooks.NewDatabase = [this] { return Reachable(); };
    db = Reachable();
    EXPECT_FALSE(TOpenAndLogin::Run(db, TCommandLineArguments(), hooks));
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(OpenAndLoginTest, RefusedStartHasNoDatabase) {
    // A null database has to be noticed before the Open hook is called, which would dereference
    // it.
    std::unique_ptr<TVardelDatabase> none;
    EXPECT_FALSE(TOpenAndLogin::Run(none, TCommandLineArguments(), hooks));
    EXPECT_EQ(attempts, 0);
}

}  // namespace
