#pragma once

#include "reportengine/charts/chart_template.h"

class QWidget;

// The chart in chart views, one per plot, placed above each other in a new widget of
// `parent` (each plot as high as its share of the chart). Main thread only.
QWidget* MakeChartViews(const TChartTemplate& chart, QWidget* parent);
