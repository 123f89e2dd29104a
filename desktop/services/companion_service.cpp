/*
 * Turns the registry's list of companion programs into a list sorted by lower-cased name.
 * ReadCompanionServices filters the subkeys and hands each accepted one to AddCompanionService,
 * which alone decides the position and so keeps names unique. A missing key gives an empty list
 * rather than an error.
 */
#include "desktop/services/companion_service.h"

#include <QFileInfo>
#include <algorithm>

#include "datastore/common/program_names.h"
#include "platform/registry.h"
#include "platform/services/service_files.h"

TVardelService::TVardelService(const QString& fileName, const QString& displayName)
    : Name(fileName.toLower()), FileName(fileName), DisplayName(displayName) {}

TServiceList ReadCompanionServices(const QString& programFolder) {
    using namespace qorv::platform;
    TServiceList services;
    try {
        const QString servicesKey = RegistryRootKey + QStringLiteral("\\Services");
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKeyReadOnly(servicesKey)) {
            return services;
        }
        const QStringList names = registry.GetKeyNames();
        for (const QString& name : names) {
            if (!IsValidServiceName(name)) {
                continue;
            }
            TRegistry subkey(HKEY_LOCAL_MACHINE);
            if (!subkey.OpenKeyReadOnly(servicesKey + QLatin1Char('\\') + name)) {
                continue;
            }
            const QString displayName = subkey.ReadString(QStringLiteral("DisplayName"));
            // Both parts are needed: the display name labels the menu items, and the file check
            // leaves out an entry whose program is not in the folder.
            if (displayName.isEmpty() || !QFileInfo(programFolder + QLatin1Char('/') + name).isFile()) {
                continue;
            }
            AddCompanionService(services, std::make_unique<TVardelService>(name, displayName));
        }
    } catch (...) {
        // An unreadable registry lists what was read so far.
    }
    return services;
}

void AddCompanionService(TServiceList& services, std::unique_ptr<TVardelService> service) {
    // The search finds the first entry whose name is not smaller. Adding "b" to "a", "c" inserts
    // at index 1; adding "c" replaces the entry there. File names that differ only in case share
    // one entry.
    const auto at = std::lower_bound(services.begin(), services.end(), service->Name,
                                     [](const auto& entry, const QString& name) { return entry->Name < name; });
    if (at != services.end() && (*at)->Name == service->Name) {
        *at = std::move(service);
    } else {
        services.insert(at, std::move(service));
    }
}
