#pragma once

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <cstdint>

namespace qorv::platform {

// True when a running process's program file (or, where that is hidden, its first
// argument) has the given base name, compared without case; a trailing ".exe" on the
// name is ignored.
bool IsProcessRunning(const QString& baseName);

// True for a process running with root rights (effective user id 0).
bool IsProcessElevated();

// Resident memory of this process in bytes (VmRSS), 0 when it cannot be read.
std::uint64_t ResidentMemoryBytes();

// Splits a command line into program and arguments (blanks separate, double quotes
// group) and starts it detached; false when it could not be started.
bool StartDetached(const QString& commandLine);

// Splits a command line as StartDetached does.
QStringList SplitCommandLine(const QString& commandLine);

// Starts `program` detached in a session of its own (it outlives the caller and gets
// none of its terminal signals), in `workingFolder`, with the caller's environment plus
// `extraEnvironment`. False, with the reason in `error`, when it could not be run. With
// `withoutConsole` its standard input and output are /dev/null, not the caller's (a
// service writes nothing into the output of the program that started it).
bool StartDetachedProcess(const QString& program, const QStringList& arguments, const QString& workingFolder,
                          const QList<QPair<QString, QString>>& extraEnvironment, QString* error,
                          bool withoutConsole = false);

// Asks a process to quit (SIGTERM); false when there is no such process to signal.
bool SendTerminateSignal(qint64 pid);

}  // namespace qorv::platform

namespace qorv::platform {

// With TZ unset the C library looks at /etc/localtime again on every local-time
// conversion, which costs a file check per stored value. Naming the zone file once
// keeps the same zone and lets it be read once. Call first thing in main, before any
// thread starts (it changes the environment).
void UseCachedTimeZone();

}  // namespace qorv::platform
