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
        WaitForServiceState(*name, ServiceState::Running, waits.Polls, waits.SleepOnePoll);
        kept.prepend(*name);
    }
    return kept;
}
