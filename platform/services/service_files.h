#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/services/service_types.h"

// Where the service layer keeps its files: one "NAME.service" per installed service in
// the machine configuration folder, and "NAME.pid" / "NAME.state" of a running wrapper
// in the runtime folder.
namespace qorv::platform {

QString ServicesFolder();
QString ServiceConfigPath(const QString& name);
QString ServicePidPath(const QString& name);
QString ServiceStatePath(const QString& name);

// A service name becomes a file name and a unit name: letters, digits, "_", "-" and
// "." (not leading) only.
bool IsValidServiceName(const QString& name);

std::optional<ServiceConfig> ReadServiceConfig(const QString& name);
bool WriteServiceConfig(const ServiceConfig& config, QString* error);
QStringList InstalledServiceNames();

}  // namespace qorv::platform
