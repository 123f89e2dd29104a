#pragma once

#include <QList>
#include <QString>

#include "datastore/common/date_time.h"
#include "datastore/common/report_parameter.h"
#include "reportengine/charts/chart_template.h"

class TVardelDatabase;

// The query half of a chart definition, shared by the stored chart and the chart
// editor's preview: its queries (QUERYID order) and which series each one feeds.
struct TChartQueryText {
    QString Sql;  // as written, before any parameter is applied
    int BaseTimeout = 60;
    int DayTimeout = 0;
};

struct TChartSeriesBinding {
    QString SeriesName;  // CHARTSERIES.SERIESNAME, compared without case
    int QueryNumber = 0;  // CHARTSERIES.QUERYID, from 1
};

// For each query (index n = QUERYID n + 1) the indexes of the chart's series it feeds;
// a binding outside 1 .. queryCount is left out.
QList<QList<int>> SeriesOfQueries(const TChartTemplate& chart, const QList<TChartSeriesBinding>& bindings,
                                  int queryCount);

struct TChartQueryRun {
    int LocationId = 0;
    TDateTime PeriodStart = 0;
    TDateTime PeriodEnd = 0;
    int MaxRows = 0;        // rows a query reads at most; 0 = all
    // Above 0: each series keeps only what a picture this wide shows (TColumnReducer over
    // the x axis's fixed range, or the period for a date-time axis); scatter series and
    // series with value labels keep every point. 0: every point, for views that zoom or
    // page through them.
    int PictureWidth = 0;
};

// Opens each query in turn with the parameters applied to its text as written, always
// read-only (TReadOnlyRun: the text comes from a user, the database or an archive), and
// gives every series a query feeds that query's rows as its points (the series' x and y
// columns, by default the first two; rows without y are left out; at most
// kMaxSeriesPoints before any reduction, more fail); series fed by no
// query keep their points; then ApplyXAxisOverrun. Throws EDatabaseError; the series
// filled before the failure keep their new points.
void FillChartFromQueries(TVardelDatabase* connection, const QList<TChartQueryText>& queries,
                          const QList<QList<int>>& seriesOfQuery, const QList<TReportParameter*>& parameters,
                          const TChartQueryRun& run, TChartTemplate& chart);
