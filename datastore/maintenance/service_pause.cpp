/*
 * Stops a list of services from back to front, starts such a list from front to back, and builds
 * the default list from the registry. Names that cannot be opened are passed over, so a list may
 * hold services that are not installed.
 */
#include "datastore/maintenance/service_pause.h"

#include "datastore/common/program_names.h"
#include "platform/registry.h"
#include "platform/services/service_control.h"

using namespace qorv::platform;

void StopServices(const QStringList& names, const TServiceWaits& waits) {
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        if (!OpenService(*name)) {
            continue;
        }
        const ServiceState state = QueryService(*name).state;
        if (state == ServiceState::Stopped || state == ServiceState::StopPending) {
            continue;
        }
        // The wait follows only a stop request that did not fail. Its result is not used, so one
        // slow service does not keep the earlier names from being stopped.
        if (!StopService(*name).Failed()) {
            WaitForServiceState(*name, ServiceState::Stopped, waits.Polls, waits.SleepOnePoll, waits.StopRequested);
        }
    }
}

void StartServices(const QStringList& names) {
    for (const QString& name : names) {
        if (OpenService(name)) {
            StartService(name);
        }
    }
}

QStringList CompactionServiceCandidates() {
    QStringList names;
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (registry.OpenKeyReadOnly(RegistryRootKey + QStringLiteral("\\Services"))) {
            names = registry.GetKeyNames();
        }
    } catch (...) {
        // Unreadable settings: the fixed names below still count.
    }
    // Appended last, so StopServices reaches these names first and StartServices reaches them
    // last.
    names << AlarmServiceName << MessengerServiceName << QLatin1String(kOlderMessengerServiceName);
    return names;
}
