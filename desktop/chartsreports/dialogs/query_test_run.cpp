/*
 * Tries chart and report queries against the database and reports either the rows or the reason
 * they failed. RunQueryTest does a single run and copies all it needs into the result, so nothing
 * refers to the query after it is freed. RefusedStoredQuery repeats that run for each query of a
 * definition, ignores the rows and stops at the first failure.
 */
#include "desktop/chartsreports/dialogs/query_test_run.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/read_only_run.h"

// The result is cleared first and filled as the run goes on, so after a false it may hold columns
// and some rows; use it only after true. *error is written only on failure.
bool RunQueryTest(const TQueryTestInput& input, const QString& sql, TQueryTestResult* result, QString* error) {
    *result = TQueryTestResult();
    TVardelQuery* query = nullptr;
    try {
        query = NewVardelQuery(input.database, input.baseTimeout, input.dayTimeout, true);
        query->MaxRecords = kQueryTestRows;
        query->SetSQL(sql);
        ApplyParameters(query, input.database->Dialect,
                        input.parameters ? *input.parameters : QList<TReportParameter*>());
        query->SetTimeouts(input.baseTimeout, input.dayTimeout);
        {
            // The inner block ends the read-only run before the query it refers to is freed. When
            // something throws, unwinding ends it too before the handler below frees the query.
            const TReadOnlyRun readOnly(input.database, *query);
            OpenForPeriod(query, input.locationId, input.periodStart, input.periodEnd);
            result->commandTimeout = query->CommandTimeout;
            for (int column = 0; column < query->FieldCount(); ++column) {
                result->columns << query->Fields(column)->FieldName();
            }
            for (; !query->Eof(); query->Next()) {
                QStringList row;
                for (int column = 0; column < query->FieldCount(); ++column) {
                    row << query->Fields(column)->AsString();
                }
                result->rows.append(row);
            }
            query->Close();
        }
        FreeVardelQuery(input.database, query);
        return true;
    } catch (const std::exception& failure) {
        // Still null when creating the query was what failed.
        if (query) {
            FreeVardelQuery(input.database, query);
        }
        *error = QString::fromUtf8(failure.what());
        return false;
    }
}

QString RefusedStoredQuery(TVardelDatabase* database, int locationId, const QList<TReportParameter*>& parameters,
                           const QList<TStoredQueryText>& queries) {
    for (const TStoredQueryText& stored : queries) {
        // The period is left at its defaults, start and end both 0, so the query is tried on an
        // empty period.
        TQueryTestInput input;
        input.database = database;
        input.locationId = locationId;
        input.parameters = &parameters;
        input.baseTimeout = stored.baseTimeout;
        input.dayTimeout = stored.dayTimeout;
        TQueryTestResult result;
        QString error;
        if (!RunQueryTest(input, stored.sql, &result, &error)) {
            return QStringLiteral("The query \"%1\" cannot be saved:\r\n%2").arg(stored.name, error);
        }
    }
    return QString();
}
