/*
 * Reads a tag's measurements for a half-open period and compares times by whole milliseconds, so
 * adjoining periods share no row.
 */
#include "desktop/datatools/tagdata/measurement_rows.h"

#include <cmath>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

std::vector<TMeasurementRow> ReadMeasurements(TVardelDatabase* database, int tagId, TDateTime start,
                                              TDateTime end) {
    std::vector<TMeasurementRow> rows;
    TADOQuery* query = NewQuery(database, true);
    try {
        query->SetSQL(QStringLiteral("SELECT TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE FROM MEASUREMENTS WHERE "
                                     "TAGID=:TAGID AND TIMEOFMEASUREMENT>=:startOfPeriod AND "
                                     "TIMEOFMEASUREMENT<:endOfPeriod ORDER BY TIMEOFMEASUREMENT"));
        SetQueryParam(query->Parameters, QStringLiteral("TAGID"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), start, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), end, true, 0);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            // Fields are taken by position, so the SELECT list must keep the time second and the
            // value third.
            rows.push_back({query->Fields(1)->AsDateTime(), query->Fields(2)->AsFloat()});
        }
    } catch (...) {
        // The rethrow skips the release below, so the query is given back here too.
        FreeQuery(database, query);
        throw;
    }
    FreeQuery(database, query);
    return rows;
}

bool SameMeasurementTime(TDateTime a, TDateTime b) {
    // Times count days: 0.5 becomes 43,200,000 ms. Rounding first hides tiny floating-point
    // differences.
    return std::llround(a * 86400000.0) == std::llround(b * 86400000.0);
}
