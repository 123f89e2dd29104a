/*
 * Turns the stored query rows of one report definition into query objects ready to be opened, and
 * frees them again. Loading empties the list through FreeReportQueries first, so a list can be
 * loaded again without losing track of queries it still holds. The rows come through a helper
 * query that is freed after success and after a database error alike.
 */
#include "reportengine/xml/report_queries.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"

namespace {

// A missing column, a null and a database error while reading all give `fallback`, so one bad
// setting does not stop the load.
int IntegerOr(TADOQuery* row, const char* column, int fallback) {
    try {
        TField* field = row->FindField(QLatin1String(column));
        return field && !field->IsNull() ? field->AsInteger() : fallback;
    } catch (const EDatabaseError&) {
        return fallback;
    }
}

}  // namespace

bool LoadReportQueries(TVardelDatabase* connection, int definitionId, TReportQueryList& list) {
    FreeReportQueries(connection, list);
    TADOQuery* rows = NewQuery(connection, true);
    bool ok = true;
    try {
        rows->SetSQL(QStringLiteral("SELECT * FROM reportqueries WHERE ReportID=%1 ORDER BY QUERYNAME")
                         .arg(definitionId));
        for (rows->Open(); !rows->Eof(); rows->Next()) {
            TVardelQuery* query = NewVardelQuery(connection, IntegerOr(rows, "BASETIMEOUT", 60),
                                                 IntegerOr(rows, "DAYTIMEOUT", 0), true);
            list.append({rows->FieldByName(QStringLiteral("QUERYNAME"))->AsString(), query});
            // The list already holds the query here, so if reading QUERYDATA throws,
            // FreeReportQueries still reaches it.
            query->Flags = IntegerOr(rows, "QUERYFLAGS", 0);
            query->DirectRows = true;
            query->SetSQL(rows->FieldByName(QStringLiteral("QUERYDATA"))->AsString());
        }
    } catch (const EDatabaseError& error) {
        connection->LastError = NowText() + QLatin1Char(' ') + error.Message();
        ok = false;
    }
    FreeQuery(connection, rows);
    return ok;
}

void FreeReportQueries(TVardelDatabase* connection, TReportQueryList& list) {
    for (TNamedQuery& named : list) {
        FreeVardelQuery(connection, named.Query);
    }
    list.clear();
}
