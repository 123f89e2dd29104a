#pragma once

#include <QString>

#include "datastore/common/date_time.h"
#include "datastore/values/activity_log.h"

class TVardelDatabase;

// ACTIVITYLOG holds at most one row per activity type, item and time.
inline constexpr int kStationCallActivity = 1;

// Logs a call of the station (type 1, item = its location, made when missing).
void LogStationActivity(TVardelDatabase* database, int daqId, const QString& stationCode,
                        const QString& stationName, TDateTime time);
