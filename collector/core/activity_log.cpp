/*
 * Resolves a station to its location first, then logs the call with that location's id as the
 * item.
 */
#include "collector/core/activity_log.h"

#include "collector/core/device_tag_store.h"

void LogStationActivity(TVardelDatabase* database, int daqId, const QString& stationCode,
                        const QString& stationName, TDateTime time) {
    InsertActivityLog(database, kStationCallActivity,
                      FindLocationId(database, daqId, stationCode, stationName, 0), time);
}
