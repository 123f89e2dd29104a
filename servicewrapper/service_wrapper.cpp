/*
 * Runs the service: it registers for controls, starts the program, waits for its end and decides
 * whether to start it again. The run loop and the control thread meet in the fields under mutex_,
 * where stopRequested_ and childPid_ together make sure that a stop reaches the program whenever
 * it arrives. Every state change goes through SetStatus, and the last logged error code becomes
 * the exit code of the stopped state.
 */
#include "servicewrapper/service_wrapper.h"

#include <cerrno>
#include <cstring>

#include <QFileInfo>

namespace qorv::servicewrapper {

using platform::ServiceState;
using platform::ServiceStatus;

TServiceWrapper::TServiceWrapper(WrapperIdentity identity, WrapperSeams seams)
    : identity_(std::move(identity)), seams_(std::move(seams)) {}

bool TServiceWrapper::ServiceEntry() {
    if (!seams_.registerControl || !seams_.registerControl(*this)) {
        LogEventError(QStringLiteral("RegisterServiceCtrlHandler failed."));
        return false;
    }
    const bool ran = SetStatus(ServiceState::StartPending, 0, 3000) && RunChildLoop();
    int exitCode;
    bool started;
    {
        std::lock_guard lock(mutex_);
        exitCode = loggedErrorCode_;
        started = ran && !programStartFailed_;
    }
    // Stopped is reported while the registration still holds the lock; unregistering comes last.
    SetStatus(ServiceState::Stopped, exitCode, 0);
    if (seams_.unregisterControl) {
        seams_.unregisterControl();
    }
    return started;
}

void TServiceWrapper::HandleServiceControl(int control) {
    if (control == kControlStop) {
        SetStatus(ServiceState::StopPending, 0, 0);
        StopChild();
        return;
    }
    ServiceState current;
    {
        std::lock_guard lock(mutex_);
        current = status_.state;
    }
    // An interrogation repeats the current state, with exit code and wait hint set to 0.
    SetStatus(current, 0, 0);
}

bool TServiceWrapper::SetStatus(ServiceState state, int exitCode, int waitHintMs) {
    bool reported;
    {
        std::lock_guard lock(mutex_);
        status_.state = state;
        status_.exitCode = exitCode;
        status_.waitHintMs = waitHintMs;
        if (state == ServiceState::Running || state == ServiceState::Stopped) {
            status_.checkPoint = 0;
        } else {
            // Pending states count upwards to show progress: an undisturbed start reports 1, 2 and
            // then 0 for running, and a later stop reports 3.
            status_.checkPoint = checkPointCounter_++;
        }
        reported = seams_.reportStatus ? seams_.reportStatus(status_) : true;
    }
    // Logged only after the lock is released, because LogEventError takes the same non-recursive
    // mutex.
    if (!reported) {
        LogEventError(QStringLiteral("SetServiceStatus"));
    }
    return reported;
}

void TServiceWrapper::LogEventError(const QString& text) {
    // Read first, since locking and logging may overwrite errno.
    const int code = errno;
    {
        std::lock_guard lock(mutex_);
        loggedErrorCode_ = code;
    }
    if (seams_.logEvent) {
        seams_.logEvent(QStringLiteral("%1 error: %2").arg(identity_.serviceName).arg(code));
        seams_.logEvent(text);
    }
}

bool TServiceWrapper::RunChildLoop() {
    if (!SetStatus(ServiceState::StartPending, 0, 3000) || !SetStatus(ServiceState::Running, 0, 0)) {
        return false;
    }
    const QString program = commandFolder_ + identity_.serviceName;
    const QStringList arguments{QStringLiteral("/RUNASSERVICE")};
    for (;;) {
        {
            // A stop that came while no program ran ends the loop for good.
            std::lock_guard lock(mutex_);
            if (stopRequested_) break;
        }
        const double start = seams_.clockSeconds();
        qint64 pid = 0;
        if (!seams_.children->Start(program, arguments, &pid)) {
            LogEventError(QStringLiteral("CreateProcess failed: %1").arg(program));
            std::lock_guard lock(mutex_);
            programStartFailed_ = true;
            break;
        }
        bool stopNow;
        {
            std::lock_guard lock(mutex_);
            childPid_ = pid;
            // A stop that came during Start found childPid_ still 0 and could only set the flag,
            // so the signal is sent from here.
            stopNow = stopRequested_;
        }
        if (stopNow) {
            seams_.children->Terminate(pid);
        }
        const ChildEnd end = seams_.children->Wait(pid);
        const double ranSeconds = seams_.clockSeconds() - start;
        // With a threshold of 300, exit code 1 after 301 seconds restarts; exit code 0, or any end
        // within 300 seconds, does not.
        bool restart = end.exitCodeReadable && ranSeconds > identity_.restartThresholdSeconds && end.exitCode != 0;
        {
            // Reaped under the lock: a stop can then never signal a reused pid.
            std::lock_guard lock(mutex_);
            childPid_ = 0;
            seams_.children->Release(pid);
            restart = restart && !stopRequested_;
        }
        if (!restart) break;
    }
    return true;
}

void TServiceWrapper::StopChild() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    if (childPid_ != 0) {
        seams_.children->Terminate(childPid_);
    }
}

bool TServiceWrapper::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

void TServiceWrapper::SetLastError(int code, const QString& text) {
    lastErrorCode_ = code;
    lastErrorText_ = text;
}

QString TServiceWrapper::LastErrorText() const {
    if (lastErrorText_.isEmpty()) {
        return {};
    }
    // Code 13 prints as "(0xd)". Passing both values in one arg call keeps a "%2" inside the error
    // text from being replaced.
    return QStringLiteral("%1 (0x%2)").arg(lastErrorText_, QString::number(lastErrorCode_, 16));
}

}  // namespace qorv::servicewrapper
