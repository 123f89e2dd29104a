#pragma once

#include <QString>
#include <QStringList>

#include "platform/services/service_types.h"

// Start at boot through systemd. An automatic service installed on a machine where
// systemd runs also gets a unit, so that it starts at boot and systemd's view of it
// stays true (start and stop then go through systemctl).
//
// Seams for tests, read from the environment: QORV_SYSTEMD_RUN_DIR (the folder whose
// presence says systemd runs, default /run/systemd/system), QORV_SYSTEMD_UNIT_DIR
// (default /etc/systemd/system) and QORV_SYSTEMCTL (the systemctl program).
namespace qorv::platform {

bool SystemdAvailable();
QString SystemdUnitPath(const QString& name);
bool HasSystemdUnit(const QString& name);

// The account the services run as: the owner of the machine registry file, whose
// settings they read.
QString ServiceAccount();

QString SystemdUnitText(const ServiceConfig& config, const QString& account);

ServiceError InstallSystemdUnit(const ServiceConfig& config);
ServiceError RemoveSystemdUnit(const QString& name);
ServiceError RunSystemctl(const QStringList& arguments);

}  // namespace qorv::platform
