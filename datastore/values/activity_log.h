#pragma once

#include "datastore/common/date_time.h"

class TVardelDatabase;

// ACTIVITYLOG holds at most one row per activity type, item and time: the collector logs
// station calls (type 1), the report scheduler delivered reports (type 2).
//
// Adds the row unless it exists; a time of 0 means now; nothing with type or item 0.
// Failures are swallowed: a missing log row must never fail the work it records.
void InsertActivityLog(TVardelDatabase* database, int activityType, int itemId, TDateTime time);
