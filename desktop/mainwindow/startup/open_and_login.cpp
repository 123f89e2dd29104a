/*
 * Runs the start-up in passes: open the database, check it, log in, and on a failed connection let
 * the user change the data source and start over with a new connection object. Each step goes
 * through a hook, and Quitting is asked between steps so that a request to end takes effect soon.
 * A pass that leaves the database connected is the last one.
 */
#include "desktop/mainwindow/startup/open_and_login.h"

#include <QElapsedTimer>
#include <QThread>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "desktop/mainwindow/startup/command_line_arguments.h"

// CheckDatabase, Login, NewDatabase and LoggedInUserId get no default; calling one that is empty
// throws std::bad_function_call. ChangeDataSource may stay empty because Run tests it first.
void TOpenAndLogin::UseDefaults(Hooks& hooks) {
    if (!hooks.Open) {
        hooks.Open = [](TVardelDatabase& database) { return database.OpenDatabase(); };
    }
    if (!hooks.IsElevated) {
        hooks.IsElevated = [] { return IsProcessElevated(); };
    }
    if (!hooks.ClockMs) {
        hooks.ClockMs = [] {
            // The clock starts at its first use, so only differences between two readings mean
            // anything.
            static QElapsedTimer clock;
            if (!clock.isValid()) {
                clock.start();
            }
            return clock.elapsed();
        };
    }
    if (!hooks.Sleep) {
        hooks.Sleep = [](int ms) { QThread::msleep(ms); };
    }
    if (!hooks.ShowMessage) {
        hooks.ShowMessage = [](const QString&) {};
    }
    if (!hooks.ShowStatusLine) {
        hooks.ShowStatusLine = [](const QString&) {};
    }
    if (!hooks.Quitting) {
        hooks.Quitting = [] { return false; };
    }
}

QString TOpenAndLogin::NeedsElevationText() {
    return QStringLiteral(
        "Changing the \"Data Source\" requires that the application is started in system Administator mode!");
}

bool TOpenAndLogin::Run(std::unique_ptr<TVardelDatabase>& database, const TCommandLineArguments& commandLine,
                        Hooks& hooks) {
    UseDefaults(hooks);
    if (!database) {
        return false;
    }
    for (int pass = 0; pass < kMostPasses && !database->Connected(); ++pass) {
        if (pass == 0) {
            const qint64 began = hooks.ClockMs();
            // Open comes before the test for a user name, so it is tried at least once. With a
            // named user, pauses of 4000 ms in a window of 180000 ms allow about 45 waits. Later
            // passes do not retry.
            while (!hooks.Quitting() && !hooks.Open(*database) && !commandLine.user.isEmpty() &&
                   hooks.ClockMs() - began < kRetryWindowMs) {
                hooks.Sleep(kRetryPauseMs);
            }
        }
        if (hooks.Quitting()) {
            return false;
        }
        QString error;
        // The result of the waiting loop is not kept; this call decides the pass and supplies
        // LastError.
        if (!hooks.Open(*database)) {
            error = database->LastError;
            hooks.ShowStatusLine(JoinLines(error));
        } else {
            QString statusText;
            const bool checked = hooks.CheckDatabase(*database, statusText);
            hooks.ShowStatusLine(JoinLines(statusText));
            if (!checked) {
                error = statusText;
            }
        }
        if (hooks.Quitting()) {
            return false;
        }
        // A failed check is shown but does not end the start: the login still follows while the
        // database is connected.
        if (!error.isEmpty()) {
            hooks.ShowMessage(error);
        }
        if (database->Connected() && (!hooks.Login(*database) || hooks.Quitting())) {
            return false;
        }
        if (!database->Connected()) {
            // The data source has to change: only an elevated process may write it.
            if (!hooks.IsElevated()) {
                hooks.ShowMessage(NeedsElevationText());
                return false;
            }
            if (!hooks.ChangeDataSource) {
                return false;
            }
            // The old connection object is gone before the dialog opens, so the hook must not use
            // it. The new one is made afterwards, to pick up the changed source.
            database.reset();
            hooks.ChangeDataSource();
            database = hooks.NewDatabase();
            if (!database || hooks.Quitting()) {
                return false;
            }
        }
    }
    return hooks.LoggedInUserId() > 0;
}
