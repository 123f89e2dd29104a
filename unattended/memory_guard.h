#pragma once

#include <QString>
#include <functional>

#include "messenger/qorvmsgr.h"

// Ends a program that has grown too large and starts it again: a long-running program
// that leaks is better restarted than left to exhaust the machine. Outside service mode
// the program restarts itself after its shutdown; under its service wrapper the wrapper
// restarts it (it sees exit code 1).
class TMemoryGuard {
public:
    // The limit, MiB of resident memory.
    static constexpr int kLimitMiB = 1024;

    struct Options {
        // Started with "/RUNASSERVICE": no restart of its own.
        bool ServiceMode = false;
        // The program file started again (default: the running program's).
        QString ProgramFile;
        // Ends the event loop with an exit code (default: QCoreApplication::exit).
        std::function<void(int code)> Quit;
        // Starts a command line (default: RestartProgram).
        std::function<void(const QString& commandLine)> Restart;
    };

    TMemoryGuard();
    explicit TMemoryGuard(Options options);

    // Above the limit (once): sends the hint "Application terminated to release memory!"
    // when there is a messenger, sets the exit code to 1 and quits the event loop with
    // 1, after stopping every stored query under way (CancelAllStoredRuns). True when it
    // did so.
    bool Check(MESSENGERAPIHANDLE* messenger);

    // 0, or 1 after a memory exit.
    int ExitCode() const { return exitCode_; }
    bool ServiceMode() const { return options_.ServiceMode; }

    // The last step of the shutdown: after a memory exit outside service mode, starts
    // the program again by its own file, without arguments.
    void RestartAfterMemoryExit();

private:
    Options options_;
    int exitCode_ = 0;
};
