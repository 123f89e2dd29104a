/*
 * Connects the wrapper's seams to the real process: stdout, syslog, the status file, the steady
 * clock and child processes. The status file and the control thread live in one shared
 * registration that the status, register and unregister functions hold together, so it lasts as
 * long as any of them. Registering takes the lock, blocks the control signals and starts the
 * thread that feeds them to the wrapper; unregistering ends that thread first and then releases
 * the lock.
 */
#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <QThread>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/paths.h"
#include "platform/services/service_status_file.h"
#include "servicewrapper/service_wrapper.h"

namespace qorv::servicewrapper {

namespace {

sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) sigaddset(&set, signal);
    return set;
}

// The registration of a running service: its pid lock and the thread on which
// SIGTERM (the stop control) and SIGHUP (interrogate) arrive. SIGUSR2 ends the thread.
struct ControlRegistration {
    std::unique_ptr<platform::ServiceStatusFile> statusFile;
    std::thread thread;
    pthread_t threadHandle{};
};

}  // namespace

WrapperSeams ProcessSeams(const QString& serviceName) {
    auto registration = std::make_shared<ControlRegistration>();
    registration->statusFile = std::make_unique<platform::ServiceStatusFile>(serviceName);
    const QByteArray ident = serviceName.toLocal8Bit();

    WrapperSeams seams;
    seams.print = [](const QString& text) {
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    };
    // openlog keeps the pointer it gets, so the captured ident has to outlive the call to
    // closelog.
    seams.logEvent = [ident](const QString& text) {
        ::openlog(ident.constData(), LOG_PID, LOG_DAEMON);
        ::syslog(LOG_ERR, "%s", text.toLocal8Bit().constData());
        ::closelog();
    };
    seams.reportStatus = [registration](const platform::ServiceStatus& status) {
        return registration->statusFile->Report(status);
    };
    // A steady clock keeps a change of the system time from distorting how long the program ran.
    seams.clockSeconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    seams.sleep = [](int ms) { QThread::msleep(ms); };
    seams.ownProgramPath = [] { return platform::ProgramFile(); };
    seams.children = std::make_unique<ProcessChildRunner>();
    seams.registerControl = [registration](TServiceWrapper& wrapper) {
        QString error;
        if (!registration->statusFile->Acquire(&error)) {
            return false;
        }
        // Blocked here, before the thread starts, so that every later thread inherits
        // the mask and only the control thread receives these signals.
        const sigset_t set = ControlSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        registration->thread = std::thread([&wrapper, set] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set, &signal) != 0) continue;
                if (signal == SIGUSR2) return;
                // SIGTERM and SIGINT both arrive here as the stop control; only SIGHUP
                // interrogates.
                wrapper.HandleServiceControl(signal == SIGHUP ? TServiceWrapper::kControlInterrogate
                                                              : TServiceWrapper::kControlStop);
            }
        });
        registration->threadHandle = registration->thread.native_handle();
        return true;
    };
    seams.unregisterControl = [registration] {
        if (registration->thread.joinable()) {
            // SIGUSR2 is blocked in that thread, so it stays pending until sigwait takes it, even
            // while a control is being handled. After the join no control can reach the wrapper
            // any more.
            pthread_kill(registration->threadHandle, SIGUSR2);
            registration->thread.join();
        }
        registration->statusFile->Release(0);
    };
    return seams;
}

}  // namespace qorv::servicewrapper
