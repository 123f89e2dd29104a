#pragma once

#include <QString>
#include <QtGlobal>

// The vocabulary of installed services, shared by the service wrapper (which runs a
// service and reports its state) and by the programs that control services.
namespace qorv::platform {

// Numbered as the service control protocol numbers them, so texts that show a state
// number keep their meaning.
enum class ServiceState { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

enum class ServiceStartType { Automatic = 2, OnDemand = 3 };

// Error numbers of the service layer. A caller tells "does not exist" apart from the
// rest (the desktop program creates the service on it).
enum ServiceErrorCode {
    kServiceOk = 0,
    kServiceProgramMissing = 2,  // the file the service runs is not there
    kServiceAccessDenied = 5,
    kServiceAlreadyRunning = 1056,
    kServiceRequestTimeout = 1053,
    kServiceDoesNotExist = 1060,
    kServiceCannotAcceptControl = 1061,
    kServiceNotActive = 1062,
    kServiceExists = 1073,
    kServiceStartFailed = 1069,
    kServiceInvalidName = 123,
};

struct ServiceError {
    int code = kServiceOk;
    QString text;

    bool Failed() const { return code != kServiceOk; }
    static ServiceError Ok() { return {}; }
};

struct ServiceConfig {
    QString name;         // service name, also the base name of its program
    QString displayName;
    QString wrapperPath;  // the program the service manager starts
    ServiceStartType startType = ServiceStartType::Automatic;
};

struct ServiceStatus {
    ServiceState state = ServiceState::Stopped;
    int checkPoint = 0;
    int waitHintMs = 0;
    int exitCode = 0;
    qint64 pid = 0;  // the wrapper's process id while it runs
};

// The environment variable that tells a wrapper it was started as the named service.
inline constexpr const char* kServiceMarkerVariable = "QORV_SERVICE";

}  // namespace qorv::platform
