#pragma once

// Rows with time stamps in every table the clean-up of old rows works on, and counts
// of what is left, for the maintenance and backup tests.

#include <QList>
#include <QMap>
#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

namespace qorv::testing {

// One row per time in MEASUREMENTS, ORIGINALVALUES, COMMENTS, ACTIVITYLOG, ACCESSLOG
// and MESSENGERHISTORY (the schema must exist), in one transaction.
void InsertDatedRows(TVardelDatabase* db, const QList<TDateTime>& times);
// `count` measurements of tag 1, one a minute from `start`, in one transaction.
void InsertMeasurements(TVardelDatabase* db, TDateTime start, int count);

// Rows per table of those above.
QMap<QString, int> DatedRowCounts(TVardelDatabase* db);
// Rows per table older than `cutOff`.
QMap<QString, int> DatedRowsOlderThan(TVardelDatabase* db, TDateTime cutOff);

}  // namespace qorv::testing
