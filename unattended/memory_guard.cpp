/*
 * Turns a process that has grown too large into an orderly exit with code 1. Check takes the
 * decision while the event loop runs, and exitCode_ carries it to RestartAfterMemoryExit, which
 * belongs after the shutdown. The constructor fills in the options left empty.
 */
#include "unattended/memory_guard.h"

#include <QCoreApplication>

#include "datastore/common/utilities.h"
#include "datastore/sql/stored_run_bounds.h"
#include "platform/paths.h"

TMemoryGuard::TMemoryGuard() : TMemoryGuard(Options()) {}

TMemoryGuard::TMemoryGuard(Options options) : options_(std::move(options)) {
    if (options_.ProgramFile.isEmpty()) {
        options_.ProgramFile = qorv::platform::ProgramFile();
    }
    if (!options_.Quit) {
        options_.Quit = [](int code) { QCoreApplication::exit(code); };
    }
    if (!options_.Restart) {
        options_.Restart = [](const QString& commandLine) { RestartProgram(commandLine); };
    }
}

bool TMemoryGuard::Check(MESSENGERAPIHANDLE* messenger) {
    // A set exitCode_ also stops later checks, so the hint and the quit are not repeated while the
    // program shuts down.
    if (exitCode_ != 0 || !IsVirtualMemoryAbove(kLimitMiB)) {
        return false;
    }
    if (messenger) {
        _SendMessengerHintMessage(messenger, 2, "", "Application terminated to release memory!");
    }
    exitCode_ = 1;
    // The stored queries under way end now: the shutdown waits for the threads running them.
    CancelAllStoredRuns();
    options_.Quit(1);
    return true;
}

void TMemoryGuard::RestartAfterMemoryExit() {
    if (exitCode_ == 1 && !options_.ServiceMode) {
        // Quoted: the program's folder may hold blanks.
        options_.Restart(QLatin1Char('"') + options_.ProgramFile + QLatin1Char('"'));
    }
}
