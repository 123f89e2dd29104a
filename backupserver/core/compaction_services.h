#pragma once

#include <QStringList>
#include <functional>

#include "datastore/maintenance/service_pause.h"

// Which services the backup server stops around a compaction after an unclean stop:
// those of CompactionServiceCandidates(). Its own (every name containing "BACKUP"), those
// that do not start automatically and those an administrator stopped are left alone;
// those still starting are first given time to run, so that none comes up in the middle
// of the compaction.
//
// Keeps the candidates that are installed, do not contain "BACKUP", start automatically
// and run, waiting (`waits`, which a stop request ends) for those still starting.
QStringList ServicesToStopForCompaction(const QStringList& candidates, const TServiceWaits& waits);
