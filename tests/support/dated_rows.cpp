/*
 * Fills the tables that the clean-up works on with rows at chosen times and counts them again, so
 * that a test can compare the state before and after. One insert statement per table sits in a
 * shared list, and both insert functions run statements from it through RunEach. The counts take
 * their table and time column names from StandardCleanupTables() instead, and key their maps by
 * the upper-case table name.
 */
#include "tests/support/dated_rows.h"

#include <gtest/gtest.h>

#include "datastore/maintenance/day_cleanup.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace qorv::testing {

namespace {

struct TDatedInsert {
    const char* table;
    const char* sql;
};

// MEASUREMENTS must stay first, because InsertMeasurements takes its statement from the front of
// the list. Each statement has :ts as its only parameter, the one name RunEach binds.
const QList<TDatedInsert>& Inserts() {
    static const QList<TDatedInsert> inserts = {
        {"MEASUREMENTS", "INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (1, :ts, 1.5)"},
        {"originalvalues",
         "INSERT INTO ORIGINALVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE, FLAG) VALUES (1, :ts, 2.5, 0)"},
        {"COMMENTS", "INSERT INTO COMMENTS (LOCID, TIMEOFCOMMENT, COMMENT) VALUES (101, :ts, 'note')"},
        {"ACTIVITYLOG", "INSERT INTO ACTIVITYLOG (ACTIVITYTYPE, ACTIVITYITEMID, TIMEOFACTIVITY) VALUES (2, 7, :ts)"},
        {"ACCESSLOG", "INSERT INTO ACCESSLOG (USERID, TIMEOFACCESS) VALUES (1, :ts)"},
        {"MESSENGERHISTORY", "INSERT INTO MESSENGERHISTORY (MSGEVENTTIME) VALUES (:ts)"},
    };
    return inserts;
}

void RunEach(TVardelDatabase* db, const char* sql, const QList<TDateTime>& times) {
    TADOQuery* query = NewQuery(db, false);
    query->SetSQL(QString::fromLatin1(sql));
    for (const TDateTime time : times) {
        SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
        query->ExecSQL();
    }
    FreeQuery(db, query);
}

// An empty `cutOff` means that the statement has no :ts parameter; otherwise the first element is
// bound to it.
int Count(TVardelDatabase* db, const QString& sql, const QList<TDateTime>& cutOff) {
    TADOQuery* query = NewQuery(db, true);
    query->SetSQL(sql);
    if (!cutOff.isEmpty()) {
        SetQueryParam(query->Parameters, QStringLiteral("ts"), cutOff.first(), true, 0);
    }
    query->Open();
    const int count = query->Fields(0)->AsInteger();
    FreeQuery(db, query);
    return count;
}

}  // namespace

// A database error in one table rolls back the rows of all of them and is reported as a test
// failure, not thrown on.
void InsertDatedRows(TVardelDatabase* db, const QList<TDateTime>& times) {
    db->BeginTrans();
    try {
        for (const TDatedInsert& insert : Inserts()) {
            RunEach(db, insert.sql, times);
        }
        db->CommitTrans();
    } catch (const EDatabaseError& error) {
        db->RollbackTrans();
        ADD_FAILURE() << error.what();
    }
}

void InsertMeasurements(TVardelDatabase* db, TDateTime start, int count) {
    QList<TDateTime> times;
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Date-times count in days and a day has 1440 minutes, so i = 720 lands 0.5, or twelve
        // hours, after `start`.
        times << start + i / 1440.0;
    }
    db->BeginTrans();
    RunEach(db, Inserts().first().sql, times);
    db->CommitTrans();
}

QMap<QString, int> DatedRowCounts(TVardelDatabase* db) {
    QMap<QString, int> counts;
    for (const TCleanupTable& table : StandardCleanupTables()) {
        counts[table.Table.toUpper()] = Count(db, QStringLiteral("SELECT COUNT(*) FROM ") + table.Table, {});
    }
    return counts;
}

QMap<QString, int> DatedRowsOlderThan(TVardelDatabase* db, TDateTime cutOff) {
    QMap<QString, int> counts;
    for (const TCleanupTable& table : StandardCleanupTables()) {
        // The comparison is strict, so a row stamped exactly `cutOff` is not counted.
        counts[table.Table.toUpper()] =
            Count(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2<:ts").arg(table.Table, table.TimeColumn),
                  {cutOff});
    }
    return counts;
}

}  // namespace qorv::testing
