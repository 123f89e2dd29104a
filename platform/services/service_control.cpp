/*
 * Controls services by combining the definition file that makes a service installed, the status
 * read for its name and, where there is one, its systemd unit. Starting and stopping check the
 * definition first and then the state; after that they go through systemctl when the service has a
 * unit, or else launch or signal the process directly. Success means that the request was
 * accepted, not that the new state is reached; WaitForServiceState polls for that.
 */
#include "platform/services/service_control.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/services/service_files.h"
#include "platform/services/service_status_file.h"
#include "platform/services/systemd_unit.h"

namespace qorv::platform {

namespace {

ServiceError DoesNotExist(const QString& name) {
    return {kServiceDoesNotExist, QStringLiteral("The service %1 does not exist").arg(name)};
}

bool IsStopped(const QString& name) {
    return ReadServiceStatus(name).state == ServiceState::Stopped;
}

}  // namespace

ServiceError OpenServiceManager() {
    const QString folder = ServicesFolder();
    if (!EnsureFolder(folder) || !QFileInfo(folder).isWritable()) {
        return {kServiceAccessDenied, QStringLiteral("Cannot write the folder %1").arg(folder)};
    }
    return ServiceError::Ok();
}

ServiceError CreateService(const ServiceConfig& config) {
    // The name becomes part of a file path below, so it is checked before anything else uses it.
    if (!IsValidServiceName(config.name)) {
        return {kServiceInvalidName, QStringLiteral("The service name %1 is not valid").arg(config.name)};
    }
    if (QFileInfo::exists(ServiceConfigPath(config.name))) {
        return {kServiceExists, QStringLiteral("The service %1 already exists").arg(config.name)};
    }
    QString error;
    if (!WriteServiceConfig(config, &error)) {
        return {kServiceAccessDenied, error};
    }
    if (config.startType == ServiceStartType::Automatic && SystemdAvailable()) {
        // A failed unit undoes the installation, because a definition left behind would make the
        // next attempt end in kServiceExists.
        if (ServiceError unit = InstallSystemdUnit(config); unit.Failed()) {
            RemoveSystemdUnit(config.name);
            QFile::remove(ServiceConfigPath(config.name));
            return unit;
        }
    }
    return ServiceError::Ok();
}

std::optional<ServiceConfig> OpenService(const QString& name, ServiceError* error) {
    std::optional<ServiceConfig> config = ReadServiceConfig(name);
    // The error is also set on success, so a caller's old value does not linger.
    if (error) {
        *error = config ? ServiceError::Ok() : DoesNotExist(name);
    }
    return config;
}

QStringList ListServices() {
    return InstalledServiceNames();
}

ServiceError DeleteService(const QString& name) {
    if (!ReadServiceConfig(name)) {
        return DoesNotExist(name);
    }
    // The unit goes first: if that fails, the definition is still there and the deletion can be
    // tried again.
    if (ServiceError unit = RemoveSystemdUnit(name); unit.Failed()) {
        return unit;
    }
    if (!QFile::remove(ServiceConfigPath(name))) {
        return {kServiceAccessDenied, QStringLiteral("Cannot remove %1").arg(ServiceConfigPath(name))};
    }
    return ServiceError::Ok();
}

ServiceError CheckServiceProgram(const QString& wrapperPath) {
    const QFileInfo program(wrapperPath);
    if (!program.isFile() || !program.isExecutable()) {
        return {kServiceProgramMissing, QStringLiteral("The program %1 is missing").arg(wrapperPath)};
    }
    return ServiceError::Ok();
}

ServiceError StartService(const QString& name) {
    ServiceError error;
    const std::optional<ServiceConfig> config = OpenService(name, &error);
    if (!config) {
        return error;
    }
    // Any state other than Stopped blocks the start, not just a running one.
    if (!IsStopped(name)) {
        return {kServiceAlreadyRunning, QStringLiteral("The service %1 is already running").arg(name)};
    }
    if (HasSystemdUnit(name)) {
        return RunSystemctl({QStringLiteral("start"), name + QStringLiteral(".service")});
    }
    if (ServiceError missing = CheckServiceProgram(config->wrapperPath); missing.Failed()) {
        return missing;
    }
    QString startError;
    // The wrapper gets no arguments and learns from the marker variable which service it is. It
    // runs in its own folder and without the caller's console.
    if (!StartDetachedProcess(config->wrapperPath, {}, QFileInfo(config->wrapperPath).absolutePath(),
                              {{QString::fromLatin1(kServiceMarkerVariable), name}}, &startError, true)) {
        return {kServiceStartFailed, startError};
    }
    return ServiceError::Ok();
}

ServiceError StopService(const QString& name) {
    ServiceError error;
    if (!OpenService(name, &error)) {
        return error;
    }
    const ServiceStatus status = ReadServiceStatus(name);
    if (status.state == ServiceState::Stopped) {
        return {kServiceNotActive, QStringLiteral("The service %1 has not been started").arg(name)};
    }
    if (HasSystemdUnit(name)) {
        // With --no-block systemctl queues the stop and returns without waiting for the service to
        // end.
        return RunSystemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), name + QStringLiteral(".service")});
    }
    // Without a unit the stop is a SIGTERM to the process named in the status, which needs a
    // positive pid.
    if (status.pid <= 0 || !SendTerminateSignal(status.pid)) {
        return {kServiceCannotAcceptControl, QStringLiteral("The service %1 cannot accept the stop control").arg(name)};
    }
    return ServiceError::Ok();
}

ServiceStatus QueryService(const QString& name) {
    return ReadServiceStatus(name);
}

bool WaitForServiceState(const QString& name, ServiceState wanted, int timeoutSeconds,
                         const std::function<void()>& sleepOnePoll, const std::function<bool()>& giveUp) {
    // The state is read before the limit is tested: with timeoutSeconds 3 there are up to four
    // reads and three sleeps, with 0 a single read. A wanted state wins over giveUp, which is
    // asked only after a mismatch. The limit counts polls, so it equals seconds only with the
    // default sleep.
    for (int poll = 0;; ++poll) {
        if (ReadServiceStatus(name).state == wanted) {
            return true;
        }
        if (poll >= timeoutSeconds || (giveUp && giveUp())) {
            return false;
        }
        if (sleepOnePoll) {
            sleepOnePoll();
        } else {
            QThread::sleep(1);
        }
    }
}

}  // namespace qorv::platform
