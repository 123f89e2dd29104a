#pragma once

#include <QString>
#include <functional>
#include <memory>

class TVardelDatabase;
class TCommandLineArguments;

// The start-up's passes of opening the database, checking its schema and logging in.
// Everything that waits, asks or shows goes through the hooks, so the passes run in a
// test with a fake clock and scripted dialogs.
class TOpenAndLogin {
public:
    // Wait between open attempts and how long to keep trying when a user is named on
    // the command line (a kiosk start may come before the database server).
    static constexpr int kRetryPauseMs = 4000;
    static constexpr qint64 kRetryWindowMs = 3 * 60 * 1000;
    static constexpr int kMostPasses = 3;

    struct Hooks {
        // Opens the connection (default: OpenDatabase).
        std::function<bool(TVardelDatabase&)> Open;
        // The database check; false with the text to show. Required.
        std::function<bool(TVardelDatabase&, QString& statusText)> CheckDatabase;
        // The login dialog; true for OK. It fills the user id and role itself. Required.
        std::function<bool(TVardelDatabase&)> Login;
        // The data-source dialog; null when there is none, which ends the start.
        std::function<void()> ChangeDataSource;
        // A new connection object reading the registry afresh. Required.
        std::function<std::unique_ptr<TVardelDatabase>()> NewDatabase;
        std::function<bool()> IsElevated;
        // Message box and status line.
        std::function<void(const QString&)> ShowMessage;
        std::function<void(const QString&)> ShowStatusLine;
        // Milliseconds of a monotonic clock, and a pause.
        std::function<qint64()> ClockMs;
        std::function<void(int ms)> Sleep;
        // The logged-in user's id (0 before a login). Required.
        std::function<int()> LoggedInUserId;
        // True once the program is asked to end (SIGTERM): the passes stop after the
        // step that runs. None: never.
        std::function<bool()> Quitting;
    };

    // Fills the hooks that are not set with the real ones.
    static void UseDefaults(Hooks& hooks);

    // True when a user logged in. `database` may be replaced (data-source change); null
    // means the start was refused before. False at once when Quitting says so.
    static bool Run(std::unique_ptr<TVardelDatabase>& database, const TCommandLineArguments& commandLine,
                    Hooks& hooks);

    static QString NeedsElevationText();
};
