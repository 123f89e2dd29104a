#pragma once

#include <httplib.h>

#include "datastore/common/date_time.h"
#include "reportengine/charts/chart_template.h"

class TIdVardelContext;

// Trends: one tag's values over a period with its limits as lines. "trend.htm" embeds
// "trend.jpg" (the period of the request); "trend_fb.jpg" is the light form for the
// last 24 hours.

void ServeTrendPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply);
void ServeTrendPicture(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd, bool lightForm,
                       const httplib::Request& request, httplib::Response& reply);

// Draws the tag's trend for the period into the chart (from the web root's trend.tee or,
// in the light form, trend_fb.tee); false, leaving the chart empty, when the tag does not
// exist or is hidden from the request. Throws when the template cannot be read. With a
// `pictureWidth` the series keeps only what a picture that wide shows (AddTagPoints).
bool BuildTrendChart(TIdVardelContext& context, TChartTemplate& chart, int tagId, TDateTime start, TDateTime end,
                     bool lightForm, int pictureWidth = 0);
