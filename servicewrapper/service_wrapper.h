#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/services/service_types.h"
#include "servicewrapper/child_runner.h"
#include "servicewrapper/wrapper_identity.h"

namespace qorv::servicewrapper {

// Where the wrapper's reports go; tests replace each of them.
struct WrapperSeams {
    std::function<void(const QString&)> print;                      // standard output
    std::function<void(const QString&)> logEvent;                   // the system log
    std::function<bool(const platform::ServiceStatus&)> reportStatus;  // the state file
    std::function<double()> clockSeconds;                           // a monotonic clock
    std::function<void(int ms)> sleep;
    std::function<QString()> ownProgramPath;
    std::unique_ptr<ChildRunner> children;
    // Registers the control handler: takes the service's pid lock and starts the
    // thread that turns SIGTERM into the stop control. False when it cannot.
    std::function<bool(class TServiceWrapper&)> registerControl;
    // Undoes the registration after the stopped state was reported.
    std::function<void()> unregisterControl;
};

// Installs, removes and runs one service program. One object per process: the run
// loop's thread and the control thread (which turns SIGTERM into the stop control)
// meet in it, and every field they share is guarded by one mutex.
class TServiceWrapper {
public:
    TServiceWrapper(WrapperIdentity identity, WrapperSeams seams);

    // The console entry: "-install"/"-remove" (either lead character, any case); any
    // other option prints the usage and gives exit code 2; else the usage and the
    // service run when the marker variable names this service.
    int WrapperMain(const QStringList& arguments);
    void InstallService();
    void RemoveService();

    // The service's main: registers the control handler (the pid lock and the control
    // thread), reports start pending, runs the program loop and reports stopped. False
    // when the program could not be started (the process then ends with a failure, so
    // that systemd shows the service failed).
    bool ServiceEntry();
    void HandleServiceControl(int control);
    bool SetStatus(platform::ServiceState state, int exitCode, int waitHintMs);
    void LogEventError(const QString& text);
    bool RunChildLoop();
    void StopChild();

    // "%s (0x%x)" of the last failure, or empty.
    QString LastErrorText() const;

    static constexpr int kControlStop = 1;
    static constexpr int kControlInterrogate = 4;

    // For tests: whether a stop has arrived.
    bool StopRequested() const;

private:
    void PrintUsage();
    void SetLastError(int code, const QString& text);

    WrapperIdentity identity_;
    WrapperSeams seams_;
    QString commandFolder_;  // the wrapper's own folder, with a trailing "/"

    mutable std::mutex mutex_;
    platform::ServiceStatus status_;
    int checkPointCounter_ = 1;
    qint64 childPid_ = 0;
    bool stopRequested_ = false;
    int loggedErrorCode_ = 0;
    bool programStartFailed_ = false;
    int lastErrorCode_ = 0;
    QString lastErrorText_;
};

// The seams of a real wrapper process: stdout, syslog, the state file, the steady clock.
WrapperSeams ProcessSeams(const QString& serviceName);

}  // namespace qorv::servicewrapper
