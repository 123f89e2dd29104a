/*
 * Runs the wrapped program as a real child process. Start spawns it with a clean signal state,
 * Wait blocks until it has ended but leaves it a zombie, and Release reaps it. Callers must keep
 * that order, since the pid belongs to the child only until Release; Terminate is valid in
 * between.
 */
#include "servicewrapper/child_runner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <vector>

extern char** environ;

namespace qorv::servicewrapper {

bool ProcessChildRunner::Start(const QString& program, const QStringList& arguments, qint64* pid) {
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers refer into storage, which must not grow or change from here until the spawn.
    for (QByteArray& bytes : storage) argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR2}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int result = posix_spawn(&child, storage.front().constData(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        // posix_spawn returns its error instead of setting errno, where the caller's error log
        // looks for it.
        errno = result;
        return false;
    }
    *pid = child;
    return true;
}

ChildEnd ProcessChildRunner::Wait(qint64 pid) {
    siginfo_t info{};
    int result;
    while ((result = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    // With no readable exit code the run loop does not restart the program.
    if (result < 0) {
        return end;
    }
    if (info.si_code == CLD_EXITED) {
        end.exitCodeReadable = true;
        end.exitCode = info.si_status;
    } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        end.exitCodeReadable = true;
        end.killedBySignal = true;
        // A child killed by SIGKILL (9) yields 137, which counts as a failing end.
        end.exitCode = 128 + info.si_status;
    }
    return end;
}

void ProcessChildRunner::Release(qint64 pid) {
    int status = 0;
    while (::waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {
    }
}

void ProcessChildRunner::Terminate(qint64 pid) {
    ::kill(pid_t(pid), SIGTERM);
}

}  // namespace qorv::servicewrapper
