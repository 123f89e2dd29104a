#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// ACTIVITYLOG holds at most one row per activity type, item and time.
inline constexpr int kStationCallActivity = 1;

// Adds the row unless it exists; a time of 0 means now; nothing with type or item 0.
// Failures are swallowed.
void InsertActivityLog(TVardelDatabase* database, int activityType, int itemId, TDateTime time);

// Logs a call of the station (type 1, item = its location, made when missing).
void LogStationActivity(TVardelDatabase* database, int daqId, const QString& stationCode,
                        const QString& stationName, TDateTime time);
