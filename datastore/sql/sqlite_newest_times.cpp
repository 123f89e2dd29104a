#include "datastore/sql/sqlite_newest_times.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "datastore/sql/query_error.h"

namespace {

// How many of the newest rows are read: enough to hold the newest row of every tag of a
// usual installation; tags beyond get the time of the last row read as their bound.
constexpr int kRowsRead = 4000;

}  // namespace

bool TSqliteNewestTimes::StateOf(sqlite3* handle, int& changes, unsigned& version) const {
    const TSqliteLibrary& api = TSqliteLibrary::Get();
    if (!handle || !api.totalChanges || !api.fileControl) {
        return false;
    }
    changes = api.totalChanges(handle);
    version = 0;
    return api.fileControl(handle, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
}

bool TSqliteNewestTimes::Current(sqlite3* handle) const {
    int changes = 0;
    unsigned version = 0;
    return loaded_ && handle == handle_ && StateOf(handle, changes, version) && changes == changes_ &&
           version == version_;
}

bool TSqliteNewestTimes::Load(QSqlDatabase& database, sqlite3* handle) {
    Forget();
    if (!StateOf(handle, changes_, version_)) {
        return false;
    }
    handle_ = handle;
    // The newest time of each tag among the newest rows, and the oldest of those rows
    // when the limit cut them off.
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("WITH newest AS (SELECT TAGID, TIMEOFMEASUREMENT FROM MEASUREMENTS "
                           "ORDER BY TIMEOFMEASUREMENT DESC LIMIT %1) "
                           "SELECT TAGID, MAX(TIMEOFMEASUREMENT) FROM newest GROUP BY TAGID "
                           "UNION ALL SELECT NULL, MIN(TIMEOFMEASUREMENT) FROM newest HAVING COUNT(*)=%1")
                .arg(kRowsRead))) {
        throw EDatabaseError::FromSqlError(query.lastError(), QStringLiteral("The statement failed"));
    }
    while (query.next()) {
        if (query.isNull(0)) {
            floor_ = query.value(1).toString();
        } else {
            newest_.insert(query.value(0).toInt(), query.value(1).toString());
        }
    }
    // Reading changed nothing, so the counters taken before still hold.
    loaded_ = true;
    return true;
}

bool TSqliteNewestTimes::NewerThanAll(int tagId, const QString& time) const {
    const auto found = newest_.constFind(tagId);
    return time > (found == newest_.constEnd() ? floor_ : *found);
}

void TSqliteNewestTimes::Note(int tagId, const QString& time) {
    auto newest = newest_.find(tagId);
    if (newest == newest_.end()) {
        newest = newest_.insert(tagId, floor_);
    }
    if (time > *newest) {
        *newest = time;
    }
}

void TSqliteNewestTimes::Absorb(sqlite3* handle) {
    loaded_ = loaded_ && handle == handle_ && StateOf(handle, changes_, version_);
}

void TSqliteNewestTimes::Forget() {
    loaded_ = false;
    newest_.clear();
    floor_.clear();
}
