#pragma once

#include <QString>
#include <memory>
#include <vector>

class QAction;

// One companion program of the Control menu. `Name` is the lower-cased registry
// subkey name the list is sorted by; `FileName` keeps the subkey's spelling, because
// here file and service names are case-sensitive: the program is `FileName`, its
// service wrapper `FileName` + "Service", both in the desktop program's folder, and
// the service is installed under `FileName`.
class TVardelService {
public:
    TVardelService(const QString& fileName, const QString& displayName);

    QString Name;
    QString FileName;
    QString DisplayName;
    bool Running = false;  // set by the state query
    bool Enabled = false;  // running, or installed to start automatically
    QAction* StartMenuItem = nullptr;  // "Start && Configure " + display name
    QAction* StopMenuItem = nullptr;   // "Stop " + display name
};

using TServiceList = std::vector<std::unique_ptr<TVardelService>>;

// The companions listed as subkeys of the registry's "Services" key that have a
// "DisplayName" and a program file in `programFolder`. A subkey whose name could
// leave the folder or is no service name (a path separator, "..") is skipped: the
// name becomes a program that runs with the rights of whoever starts it.
TServiceList ReadCompanionServices(const QString& programFolder);

// Adds the service, replacing one of the same name, and keeps the list sorted by name.
void AddCompanionService(TServiceList& services, std::unique_ptr<TVardelService> service);
