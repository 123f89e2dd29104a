#pragma once

#include <QStringList>
#include <functional>

#include "datastore/maintenance/service_pause.h"

// Which services the backup server stops around a compaction after an unclean stop:
// of CompactionServiceCandidates(), its own (every name containing "BACKUP") and those
// that do not start automatically are left alone; the others are first given time to
// start, so that none comes up in the middle of the compaction.
//
// Keeps the candidates that are installed, do not contain "BACKUP" and start
// automatically, waiting (`waits`) for each of those to run.
QStringList ServicesToStopForCompaction(const QStringList& candidates, const TServiceWaits& waits);
