#pragma once

#include <QStringList>
#include <functional>

#include "datastore/maintenance/service_pause.h"

// Which services the backup server stops around a compaction after an unclean stop:
// those installed under the product's "Services" key, then the alarm scanner's and the
// messenger's. Its own (every name containing "BACKUP"), those that do not start
// automatically and those an administrator stopped are left alone; those still starting
// are first given time to run, so that none comes up in the middle of the compaction.
QStringList CompactionServiceCandidates();

// Keeps the candidates that are installed, do not contain "BACKUP", start automatically
// and run, waiting (`waits`, which a stop request ends) for those still starting.
QStringList ServicesToStopForCompaction(const QStringList& candidates, const TServiceWaits& waits);

// The name of the older messenger's service, which may still be installed beside it.
inline constexpr const char* kOlderMessengerServiceName = "TesmarMessenger";
