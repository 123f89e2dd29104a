#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/services/service_types.h"

// The only code that installs, starts, stops, queries and removes services.
//
// An installed service is "$QORV_CONFIG_DIR/services/NAME.service". Starting it runs
// its wrapper detached in a session of its own, with the marker variable naming the
// service; the wrapper reports its state through "NAME.pid" (locked while it lives) and
// "NAME.state" in the runtime folder. Where systemd runs, an automatic service also has
// a unit (see systemd_unit.h) and start and stop go through systemctl.
namespace qorv::platform {

// Whether this process may install and remove services: the services folder exists
// (it is created when missing) and can be written. kServiceAccessDenied when not.
ServiceError OpenServiceManager();

ServiceError CreateService(const ServiceConfig& config);
// The configuration of an installed service; `error` is kServiceDoesNotExist when
// there is none.
std::optional<ServiceConfig> OpenService(const QString& name, ServiceError* error = nullptr);
QStringList ListServices();
ServiceError DeleteService(const QString& name);

// kServiceProgramMissing ("The program ... is missing") unless the wrapper is an
// executable file.
ServiceError CheckServiceProgram(const QString& wrapperPath);

// Without systemd, a service whose program is missing is refused (CheckServiceProgram)
// before anything runs; systemd reports that itself.
ServiceError StartService(const QString& name);
// Sends the stop control; refused when the service does not run.
ServiceError StopService(const QString& name);
ServiceStatus QueryService(const QString& name);

// Polls the state until it is `wanted`, `timeoutSeconds` polls have passed or
// `giveUp` says so; the sleep between polls is injectable for tests (default one second).
bool WaitForServiceState(const QString& name, ServiceState wanted, int timeoutSeconds,
                         const std::function<void()>& sleepOnePoll = {}, const std::function<bool()>& giveUp = {});

}  // namespace qorv::platform
