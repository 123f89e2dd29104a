/*
 * Logs an activity once: a SELECT looks for a row of the same type, item and time, and the INSERT
 * follows only when there is none. Exceptions from either statement end the call without a word to
 * the caller.
 */
#include "datastore/values/activity_log.h"

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

void InsertActivityLog(TVardelDatabase* database, int activityType, int itemId, TDateTime time) {
    // Fixed once up front, so the check and the insert use the same moment.
    if (time == 0) {
        time = Now();
    }
    if (activityType == 0 || itemId == 0) {
        return;
    }
    TADOQuery* query = nullptr;
    try {
        // Shared by both statements, whose parameter names must therefore stay alike.
        const auto bind = [&](TADOQuery* statement) {
            SetQueryParam(statement->Parameters, QStringLiteral("activitytype"), activityType, false, 0);
            SetQueryParam(statement->Parameters, QStringLiteral("activityitemid"), itemId, false, 0);
            SetQueryParam(statement->Parameters, QStringLiteral("timeofactivity"), time, true, 0);
        };
        query = NewQuery(database, true);
        query->SetSQL(
            QStringLiteral("SELECT ACTIVITYTYPE FROM ACTIVITYLOG WHERE activitytype=:activitytype AND "
                           "activityitemid=:activityitemid AND timeofactivity=:timeofactivity"));
        query->MaxRecords = 1;
        bind(query);
        query->Open();
        // Taken before the query is freed, since the answer is needed afterwards.
        const bool found = !query->Eof();
        FreeQuery(database, query);
        if (found) {
            return;
        }
        query = NewQuery(database, false);
        query->SetSQL(
            QStringLiteral("INSERT INTO ACTIVITYLOG (activitytype,activityitemid,timeofactivity) "
                           "VALUES(:activitytype,:activityitemid,:timeofactivity)"));
        bind(query);
        query->ExecSQL();
    } catch (...) {
    }
    FreeQuery(database, query);
}
