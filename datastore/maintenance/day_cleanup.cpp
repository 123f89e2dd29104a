#include "datastore/maintenance/day_cleanup.h"

#include <cmath>

#include "datastore/common/period.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

const QList<TCleanupTable>& StandardCleanupTables() {
    static const QList<TCleanupTable> tables = {
        {QStringLiteral("MEASUREMENTS"), QStringLiteral("timeofmeasurement"), false, QString()},
        {QStringLiteral("originalvalues"), QStringLiteral("timeofmeasurement"), false, QString()},
        {QStringLiteral("COMMENTS"), QStringLiteral("TIMEOFCOMMENT"), false, QString()},
        {QStringLiteral("ACTIVITYLOG"), QStringLiteral("TIMEOFACTIVITY"), false, QString()},
        {QStringLiteral("ACCESSLOG"), QStringLiteral("TIMEOFACCESS"), false, QString()},
        {QStringLiteral("MESSENGERHISTORY"), QStringLiteral("MSGEVENTTIME"), true, QString()},
    };
    return tables;
}

QList<TCleanupTable> DataToolsCleanupTables(bool withMessengerHistory) {
    QList<TCleanupTable> tables;
    for (const TCleanupTable& table : StandardCleanupTables()) {
        if (table.Table.compare(QLatin1String("MESSENGERHISTORY"), Qt::CaseInsensitive) != 0) {
            tables << table;
        }
    }
    tables << TCleanupTable{QStringLiteral("DIGITALASSETS"), QStringLiteral("TIMEOFASSET"), false,
                            QStringLiteral("DISPLAYMODE=2")};
    if (withMessengerHistory) {
        tables << TCleanupTable{QStringLiteral("MESSENGERHISTORY"), QStringLiteral("MSGEVENTTIME"), true, QString()};
    }
    return tables;
}

int CleanupAgeDays(int deletePeriodCount, int deletePeriodType) {
    const int unit = deletePeriodType == ptWeek ? 7 : deletePeriodType == ptMonth ? 31 : 366;
    return deletePeriodCount * unit;
}

TDateTime CleanupCutOff(TDateTime now, int deletePeriodCount, int deletePeriodType) {
    return std::floor(now) - CleanupAgeDays(deletePeriodCount, deletePeriodType);
}

namespace {

QString CleanupCondition(const TCleanupTable& table) {
    return table.Condition.isEmpty() ? QString() : QStringLiteral(" AND ") + table.Condition;
}

// The midnight starting the day of the table's oldest row before the cut-off; the cut-off
// when it holds none, `unknown` when the table cannot be asked.
TDateTime OldestDayBefore(TADOQuery& query, const TCleanupTable& table, TDateTime cutOff, TDateTime unknown) {
    TDateTime oldest = unknown;
    try {
        query.Close();
        query.SetSQL(QStringLiteral("SELECT MIN(%1) as ts FROM %2 WHERE %1<:ts%3")
                         .arg(table.TimeColumn, table.Table, CleanupCondition(table)));
        SetQueryParam(query.Parameters, QStringLiteral("ts"), cutOff, true, 0);
        query.Open();
        if (!query.Eof()) {
            const TField* field = query.FieldByName(QStringLiteral("ts"));
            oldest = field->IsNull() ? cutOff : std::floor(field->AsDateTime());
        }
    } catch (const EDatabaseError&) {
    }
    query.Close();
    return oldest;
}

}  // namespace

TCleanupResult CleanUpByDay(TVardelDatabase& connection, const QList<TCleanupTable>& tables, TDateTime cutOff,
                            const TCleanupCallbacks& callbacks, int timeoutSeconds) {
    TCleanupResult result;
    if (tables.isEmpty()) {
        result.Ok = true;
        return result;
    }
    cutOff = std::floor(cutOff);
    const int depth = connection.TransactionDepth();
    TADOQuery* query = NewQuery(&connection, false);
    query->CommandTimeout = timeoutSeconds;
    try {
        const TCleanupTable& first = tables.first();
        query->SetSQL(QStringLiteral("SELECT COUNT(*) as cnt, MIN(%1) as ts FROM %2 WHERE %1<:ts")
                          .arg(first.TimeColumn, first.Table));
        SetQueryParam(query->Parameters, QStringLiteral("ts"), cutOff, true, 0);
        query->Open();
        TDateTime firstDay = cutOff;
        if (!query->Eof() && query->FieldByName(QStringLiteral("cnt"))->AsInteger() > 0) {
            firstDay = std::floor(query->FieldByName(QStringLiteral("ts"))->AsDateTime());
        }
        query->Close();

        QList<TCleanupTable> present;
        for (const TCleanupTable& table : tables) {
            if (!table.Optional || TableExists(&connection, table.Table)) {
                present << table;
            }
        }
        // The day of each table's oldest row before the cut-off, asked once: the steps
        // before it skip the table, and a table with nothing to delete waits for the
        // last step, which still sweeps everything older than the cut-off (rows stored
        // meanwhile with an old time). A table that cannot be asked takes every step.
        QList<TDateTime> oldestDay(present.size(), firstDay);
        for (int index = 1; index < present.size(); ++index) {
            oldestDay[index] = OldestDayBefore(*query, present[index], cutOff, firstDay);
        }
        // Whether the table's next delete must sweep from its oldest row: the first and the
        // last step do, and so does the step after one that failed.
        QList<bool> sweep(present.size(), true);
        const int days = int(cutOff - firstDay);
        result.Steps = days > 0 ? days : 1;
        for (int step = 1; step <= result.Steps; ++step) {
            if (step > 1 && callbacks.StopRequested && callbacks.StopRequested()) {
                result.Stopped = true;
                FreeQuery(&connection, query);
                return result;
            }
            const TDateTime day = days > 0 ? firstDay + step - 1 : cutOff - 1;
            if (callbacks.Step) {
                callbacks.Step(step, result.Steps, day);
            }
            const bool lastStep = step == result.Steps;
            QList<int> due;
            for (int index = 0; index < present.size(); ++index) {
                if (lastStep || oldestDay[index] <= day) {
                    due << index;
                }
            }
            if (due.isEmpty()) {
                continue;
            }
            // One commit per day, not per statement: each commit waits for the disk.
            connection.BeginTrans();
            if (connection.Dialect == kDialectPostgreSQL) {
                // A statement kept for the next day gets a plan made without its bound
                // time, a scan of the whole table; each day's own plan uses the index.
                connection.Execute(QStringLiteral("SET LOCAL plan_cache_mode = force_custom_plan"));
            }
            for (const int index : due) {
                const TCleanupTable& table = present[index];
                // The days before are gone already. On PostgreSQL their deleted rows stay
                // in the index until a vacuum, and a delete bounded only by its end would
                // visit them all again each day, so the day's own range is asked for.
                const bool fromStart = sweep[index] || lastStep;
                query->Close();
                const QString condition = CleanupCondition(table);
                query->SetSQL((fromStart ? QStringLiteral("DELETE FROM %1 WHERE %2<:ts").arg(table.Table, table.TimeColumn)
                                         : QStringLiteral("DELETE FROM %1 WHERE %2>=:start AND %2<:ts")
                                               .arg(table.Table, table.TimeColumn)) +
                              condition);
                if (!fromStart) {
                    SetQueryParam(query->Parameters, QStringLiteral("start"), day, true, 0);
                }
                SetQueryParam(query->Parameters, QStringLiteral("ts"), day + 1, true, 0);
                try {
                    query->ExecSQL();
                    sweep[index] = false;
                } catch (const EDatabaseError& failure) {
                    sweep[index] = true;
                    if (callbacks.DeleteFailed) {
                        callbacks.DeleteFailed(QStringLiteral("Failed to delete from %1: %2")
                                                   .arg(table.Table, failure.Message()));
                    }
                }
            }
            connection.CommitTrans();
        }
        result.Ok = true;
    } catch (const EDatabaseError& failure) {
        result.Error = failure.Message();
    }
    FreeQuery(&connection, query);
    while (connection.TransactionDepth() > depth) {
        connection.RollbackTrans();
    }
    return result;
}
