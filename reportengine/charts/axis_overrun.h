#pragma once

#include "reportengine/charts/chart_template.h"
#include "reportengine/parameters/report_parameters.h"

// Extends the visible top and bottom axes by the chart parameter XAXISOVERRUN (the first
// of that name, without case): "10%" adds 10 % of the axis range, a plain number adds
// that many seconds (negative numbers count as positive; a value without a leading
// number changes nothing). An automatic axis first takes the range of the points drawn
// against it; the axis is then fixed at minimum .. maximum + range x fraction + seconds.
void ApplyXAxisOverrun(TChartTemplate& chart, const TReportParameterList& parameters);
