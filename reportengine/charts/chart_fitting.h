#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSize>

#include "reportengine/charts/chart_drawing.h"

// Making a chart readable at the size of its picture. A template is drawn at whatever
// size a caller asks (a Map instrument of 320 x 240, a web picture of 600 x 480, a report
// picture of its own size): fonts, margins and the legend shrink with small pictures,
// only the outermost of plots above each other labels a shared time axis, and ticks are
// chosen again for the plot's size, so labels keep their room instead of being elided.

// The fonts of a picture of that size: axis labels, legend and foot; axis titles; the
// chart title.
struct TPictureFonts {
    QFont labels;
    QFont titles;
    QFont heading;
};
TPictureFonts PictureFonts(QSize size);

// Fonts, margins, legends and shared time axes of the plots laid out in a picture of
// `size`; `footHeight` pixels at the bottom are kept for the foot text.
void FitChartToPicture(const QList<TChartPane>& panes, QSize size, double footHeight);

// Once the plots are laid out: legends as high as their entries need (at most a
// quarter of their plot), as many ticks on each axis as its plot's length leaves room
// for without the labels touching, and axis titles small enough for their side.
void RefitToPlots(const QList<TChartPane>& panes, QSize size);

// Where plots above each other go so that each keeps its share of the plotted height:
// the plot that carries the time labels is not the one that is squeezed.
QList<QRectF> BalancedPaneRects(const QList<TChartPane>& panes, QSize size);
