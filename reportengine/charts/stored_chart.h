#pragma once

#include <QString>
#include <functional>

#include "datastore/common/date_time.h"
#include "reportengine/charts/chart_template.h"

class TVardelDatabase;

// A stored chart definition loaded with its data, ready to draw.
struct TStoredChart {
    TChartTemplate Chart;
    int Width = 0;
    int Height = 0;
    bool Found = false;  // the chart has a CHARTS row
};

// Loads chart `chartId` for a location and period, on the connection's thread:
// - its CHARTS row gives the size (a `width` or `height` below 1 takes WIDTH or HEIGHT)
//   and FIXEDPERIOD (above 0: the queries cover the last FIXEDPERIOD days up to now,
//   whatever the period given);
// - the template chart is LINKID when that is 1 or more, else the chart itself; the
//   template's CHARTFILE, CHARTQUERIES (by QUERYID) and CHARTSERIES come from it, the
//   parameters from both (LoadReportParameters);
// - each query gets the parameters and is opened for the location and period; the
//   series that CHARTSERIES binds to it take its rows as their points (the x and y
//   columns of the series, by default the first two; rows without a y value are left
//   out); series bound to no query keep the points of the template;
// - with `pictureDetail`, each series keeps only what a picture of the chart's width
//   shows (TColumnReducer over the x axis's fixed range, or the period for a date-time
//   axis); without it every point, for views that zoom or page through them;
// - ApplyXAxisOverrun.
// A chart without a row is an empty chart at the given size (Found false); a LINKID
// naming a missing chart gives an empty chart at the chart's size. False, with the
// reason in `error`, when the chart id is below 1 or a row, the template or a query
// cannot be read.
bool LoadStoredChart(TVardelDatabase* connection, int chartId, int locationId, TDateTime periodStart,
                     TDateTime periodEnd, int width, int height, TStoredChart& stored, QString& error,
                     bool pictureDetail = false);

// Points one series may take from its query (before any reduction); more fail the chart.
inline constexpr int kMaxSeriesPoints = 1000000;

// The clock of FIXEDPERIOD charts (empty restores Now). For tests only: not to be
// changed while charts load.
void SetStoredChartClock(std::function<TDateTime()> now);
