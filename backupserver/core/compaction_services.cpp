#include "backupserver/core/compaction_services.h"

#include "platform/services/service_control.h"

using namespace qorv::platform;

QStringList ServicesToStopForCompaction(const QStringList& candidates, const TServiceWaits& waits) {
    QStringList kept;
    for (auto name = candidates.crbegin(); name != candidates.crend(); ++name) {
        if (name->toUpper().contains(QLatin1String("BACKUP"))) {
            continue;
        }
        const std::optional<ServiceConfig> config = OpenService(*name);
        if (!config || config->startType != ServiceStartType::Automatic) {
            continue;
        }
        // Only a service on its way up is waited for: one an administrator stopped stays
        // stopped, and is not started afterwards either.
        const ServiceState state = QueryService(*name).state;
        if (state == ServiceState::StartPending) {
            WaitForServiceState(*name, ServiceState::Running, waits.Polls, waits.SleepOnePoll, waits.StopRequested);
        } else if (state != ServiceState::Running) {
            continue;
        }
        if (QueryService(*name).state != ServiceState::Running) {
            continue;
        }
        kept.prepend(*name);
    }
    return kept;
}
