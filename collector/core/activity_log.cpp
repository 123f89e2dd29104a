#include "collector/core/activity_log.h"

#include "collector/core/device_tag_store.h"
#include "collector/core/scoped_query.h"
#include "datastore/sql/query_params.h"

void InsertActivityLog(TVardelDatabase* database, int activityType, int itemId, TDateTime time) {
    if (time == 0) {
        time = Now();
    }
    if (activityType == 0 || itemId == 0) {
        return;
    }
    try {
        const auto bind = [&](TADOQuery* query) {
            SetQueryParam(query->Parameters, QStringLiteral("activitytype"), activityType, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("activityitemid"), itemId, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("timeofactivity"), time, true, 0);
        };
        TScopedQuery query(database);
        query->SetSQL(
            QStringLiteral("SELECT ACTIVITYTYPE FROM ACTIVITYLOG WHERE activitytype=:activitytype AND "
                           "activityitemid=:activityitemid AND timeofactivity=:timeofactivity"));
        query->MaxRecords = 1;
        bind(query.Get());
        if (query.HasRow()) {
            return;
        }
        TScopedQuery insert(database, false);
        insert->SetSQL(
            QStringLiteral("INSERT INTO ACTIVITYLOG (activitytype,activityitemid,timeofactivity) "
                           "VALUES(:activitytype,:activityitemid,:timeofactivity)"));
        bind(insert.Get());
        insert->ExecSQL();
    } catch (...) {
    }
}

void LogStationActivity(TVardelDatabase* database, int daqId, const QString& stationCode,
                        const QString& stationName, TDateTime time) {
    InsertActivityLog(database, kStationCallActivity,
                      FindLocationId(database, daqId, stationCode, stationName, 0), time);
}
