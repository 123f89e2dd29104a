/*
 * Turns a tag's database row and measurements into chart series. ReadTag and ReadTagOfLocation run
 * the same joined statement and fill a record, from which TagSeries and TagCaption take the
 * drawing kind and the label. AddTagPoints then appends the measured values to a series, thinned
 * to the picture's width on request. The query object belongs to the caller, who can use it for
 * one step after the other.
 */
#include "webserver/pages/tag_series.h"

#include <optional>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportengine/charts/column_reduction.h"
#include "reportengine/charts/stored_chart.h"
#include "webserver/pages/tag_record.h"

TChartSeries TagSeries(int tagType) {
    TChartSeries series;
    if (tagType == 2 || tagType == 4) {
        series.Kind = TSeriesKind::Bar;
    } else {
        series.Kind = TSeriesKind::Line;
        series.Stairs = tagType == 3 || tagType == 5;
    }
    return series;
}

QString TagCaption(const TTagRecord& record) {
    return record.Unit.isEmpty() ? record.TagName : record.TagName + QStringLiteral(" (") + record.Unit + QLatin1Char(')');
}

namespace {

// The query stays open on return, so the caller can read more columns of the row, as
// BuildTrendChart does with LocId, and has to close it.
bool ReadTagRow(TIdVardelContext& context, TADOQuery* query, const QString& sql, int tagId, int locationId,
                TTagRecord& record) {
    query->SetSQL(sql);
    SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
    // ReadTag's statement has no :locID, so the 0 it passes narrows nothing.
    SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
    query->Open();
    if (query->Eof()) return false;
    return LoadTagRecord(context, query, record, Now()) > 0;
}

// The text ends inside its WHERE clause so that ReadTagOfLocation can append a further AND
// condition.
const QString kTagQuery = QStringLiteral("SELECT * FROM tags, params WHERE params.parID=tags.parID AND tagID=:tagID");

}  // namespace

bool ReadTag(TIdVardelContext& context, TADOQuery* query, int tagId, TTagRecord& record) {
    return ReadTagRow(context, query, kTagQuery, tagId, 0, record);
}

bool ReadTagOfLocation(TIdVardelContext& context, TADOQuery* query, int tagId, int locationId, TTagRecord& record) {
    return ReadTagRow(context, query, kTagQuery + QStringLiteral(" AND LocId=:locID"), tagId, locationId, record);
}

void AddTagPoints(TADOQuery* query, const QString& sql, int tagId, TDateTime start, TDateTime end, double minRange,
                  TChartSeries& series, int pictureWidth) {
    query->SetSQL(sql);
    SetQueryParam(query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
    SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), start, true, 0);
    SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), end, true, 0);
    query->Open();
    const TField* time = query->FieldByName(QStringLiteral("TimeOfMeasurement"));
    const TField* value = query->FieldByName(QStringLiteral("MeasuredValue"));
    // Tag series are lines, steps or bars: a picture shows of them what the reducer keeps.
    std::optional<TColumnReducer> reducer;
    if (pictureWidth > 0) reducer.emplace(pictureWidth, start, end);
    // Points already in the series count towards the limit: with 10 present, at most
    // kMaxSeriesPoints - 10 more are taken. Values below minRange do not count.
    for (qsizetype taken = series.Points.size(); !query->Eof() && taken < kMaxSeriesPoints; query->Next()) {
        const double y = value->AsFloat();
        if (y < minRange) continue;
        ++taken;
        if (reducer) {
            reducer->Add({time->AsDateTime(), y});
        } else {
            series.Points.append({time->AsDateTime(), y});
        }
    }
    query->Close();
    // The reducer hands over its points only after the last value went in.
    if (reducer) series.Points += reducer->Take();
}
