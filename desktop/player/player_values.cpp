/*
 * Reads one tag's measurements over a period as chart points in time order, with the value
 * converted for display. A period without measurements gives an empty list, and a failure reaches
 * the caller after the query is released.
 */
#include "desktop/player/player_values.h"

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/mainwindow/tags/tag_record.h"

QList<QPointF> LoadPlayerValues(TVardelDatabase* database, const TAG& tag, TDateTime startOfPeriod,
                                TDateTime endOfPeriod) {
    TADOQuery* query = NewQuery(database, true);
    QList<QPointF> values;
    try {
        // Ordered by time: the lines join the points in the order they come.
        query->SetSQL(QStringLiteral(
            "SELECT measurements.TIMEOFMEASUREMENT, measurements.MEASUREDVALUE FROM measurements, tags "
            "WHERE tags.tagID=:tagID AND measurements.tagID=tags.tagID "
            "AND TimeOfMeasurement>=:startOfPeriod AND TimeOfMeasurement<:endOfPeriod "
            "ORDER BY measurements.TIMEOFMEASUREMENT"));
        SetQueryParam(query->Parameters, QStringLiteral("tagID"), tag.TagID, false, 0);
        // The start is included and the end is not, so adjoining periods never share a
        // measurement.
        SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), startOfPeriod, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), endOfPeriod, true, 0);
        query->Open();
        TField* time = query->Fields(0);
        TField* value = query->Fields(1);
        for (; !query->Eof(); query->Next()) {
            const double y = tag.ToDisplay(value->AsFloat());
            // The limit is compared with the converted value. With a MinRange of 0, -1 is dropped
            // and 0 kept; values above MaxRange stay.
            if (y >= tag.MinRange) {
                values << QPointF(time->AsDateTime(), y);
            }
        }
    } catch (...) {
        FreeQuery(database, query);
        throw;
    }
    FreeQuery(database, query);
    return values;
}
