/*
 * Carries SIGTERM and SIGINT out of the signal handler through pipes, since very few calls are
 * allowed inside it. One pipe wakes a socket notifier in the event loop, which runs the quit
 * callback. A second one, made when an immediate action is first added, wakes a thread that runs
 * those actions even while the event loop is busy. InstallQuitSignalHandlers installs the handler
 * that feeds both, so actions added without it are not run by a signal.
 */
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qorv::platform {

namespace {

int quitPipe[2] = {-1, -1};
// The immediate actions' pipe: written by the signal, read by their thread.
std::atomic<int> immediateWriteEnd{-1};

void OnQuitSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
    const int immediate = immediateWriteEnd.load();
    if (immediate >= 0) {
        [[maybe_unused]] const ssize_t woken = ::write(immediate, &byte, 1);
    }
}

struct TImmediateActions {
    std::mutex mutex;
    std::vector<std::function<void()>> actions;
};

// Never destroyed: its thread waits on the pipe for the whole life of the process.
TImmediateActions& ImmediateActions() {
    static auto* actions = new TImmediateActions;
    return *actions;
}

}  // namespace

void IgnoreBrokenPipeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void AddImmediateQuitAction(std::function<void()> action) {
    TImmediateActions& immediate = ImmediateActions();
    // The lock also covers making the pipe and the thread, so two first calls at once cannot start
    // two threads.
    std::lock_guard<std::mutex> lock(immediate.mutex);
    immediate.actions.push_back(std::move(action));
    if (immediateWriteEnd.load() >= 0) {
        return;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::thread([readEnd = ends[0]] {
        char buffer[16];
        while (::read(readEnd, buffer, sizeof buffer) > 0) {
            std::vector<std::function<void()>> actions;
            {
                TImmediateActions& immediate = ImmediateActions();
                std::lock_guard<std::mutex> lock(immediate.mutex);
                // The actions run from a copy, outside the lock, so one that adds another does not
                // deadlock. A later signal runs them again, so they must bear repetition.
                actions = immediate.actions;
            }
            for (const auto& run : actions) {
                run();
            }
        }
    }).detach();
    immediateWriteEnd = ends[1];
}

void InstallQuitSignalHandlers(std::function<void()> onQuit) {
    IgnoreBrokenPipeSignal();
    // A second call stops here and the first callback stays in force.
    if (quitPipe[0] >= 0 || ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    if (!onQuit) {
        onQuit = [] { QCoreApplication::quit(); };
    }
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onQuit = std::move(onQuit)] {
        char buffer[16];
        // Emptying the pipe folds several waiting signals into one callback. The pipe is
        // non-blocking, so the loop ends when no byte is left.
        while (::read(quitPipe[0], buffer, sizeof buffer) > 0) {
        }
        onQuit();
    });

    struct sigaction action {};
    // The handler goes in last, when the pipe it writes to and the notifier that reads it exist.
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace qorv::platform
