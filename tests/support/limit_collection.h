#pragma once

// The data collector's collection of limit changes, run once on a test database for one
// logger: where a limit changed by a dialog or a browser must end up. Header only; the
// test program links the collector library.

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "collector/core/forward_hosts.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "collector/core/store_thread.h"
#include "unattended/status_display.h"

namespace qorv::testing {

struct TCollectedLimitChange {
    QString key;  // the tag's DAQTAG
    TSyncRecord record;
};

// The logger's limit-change records after one collection; empty when the store thread
// could not open the database.
inline std::vector<TCollectedLimitChange> CollectLimitChanges(const QString& connectionString,
                                                              const QString& serialNumber) {
    QTemporaryDir folder;
    TPointQueue queue;
    TStationTable stations;
    TForwardHosts forwardHosts;
    TStatusDisplay errors;
    TStatusDisplay status;
    stations.WithLinks(
        [&](TStationLinks& links) { links.push_back(std::make_unique<TStationLink>(serialNumber)); });
    TStoreThreadSetup setup;
    setup.ErrorDisplay = &errors;
    setup.StatusDisplay = &status;
    setup.ForwardHosts = &forwardHosts;
    setup.StationTable = &stations;
    setup.PointQueue = &queue;
    setup.ImportDirectory = folder.path();
    setup.PendingPointsFile = folder.filePath(QStringLiteral("points.dat"));
    setup.ConnectionString = connectionString;
    setup.RetryPauseMs = 0;
    std::vector<TCollectedLimitChange> changes;
    TStoreThread collector(setup, false);
    if (!collector.OpenConnection()) {
        return changes;
    }
    collector.SyncLimitChanges();
    stations.WithLinks([&](TStationLinks& links) {
        for (const TLimitChange& change : links.front()->LimitChanges) {
            changes.push_back({change.Key, *change.Record});
        }
    });
    return changes;
}

}  // namespace qorv::testing
