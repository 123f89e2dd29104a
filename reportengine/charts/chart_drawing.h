#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include "reportengine/charts/chart_template.h"

// Draws the chart with Qt Charts into a picture of that size. Main thread only (Qt
// Charts is not thread-safe), in a program with a QApplication. Vertical axes whose
// positions split the height (as the player's two windows) get a plot of their own,
// placed above each other; axes whose spans overlap share one plot over both. A null image, with the reason in `error`, when the size is
// not drawable.
QImage DrawChart(const TChartTemplate& chart, int width, int height, QString& error);

// One plot of a chart: the axes whose vertical spans overlap share one, from
// `start` to `end` percent of the height (0 to 100 for a chart of one plot).
class QChart;
class QGraphicsScene;
struct TChartPane {
    QChart* chart = nullptr;
    double start = 0;
    double end = 100;
};
// The chart's plots as Qt Charts objects, top first, for a picture or a chart view; the
// caller owns them. The title goes into the first. Main thread only.
QList<TChartPane> MakeChartPanes(const TChartTemplate& chart);
// Plots above each other get the same left and right edges (the widest labels decide),
// so that their time axes line up. The charts must be laid out at their size.
void AlignPlotAreas(const QList<TChartPane>& panes);

// The data range of an axis that scales itself, kept as properties of the Qt axis
// (plot units: milliseconds for time axes); its object name is the template's axis name.
inline constexpr const char* kAxisDataLow = "qorvDataLow";
inline constexpr const char* kAxisDataHigh = "qorvDataHigh";
inline constexpr const char* kAxisOwnFormat = "qorvOwnFormat";  // time labels in the template's format

// Lays the chart's plots out in `scene` at a picture's size, made readable there (see
// chart_fitting.h); the scene owns them. Main thread only.
QList<TChartPane> LayOutChart(const TChartTemplate& chart, int width, int height, QGraphicsScene& scene);

// Pictures above this size in either direction are refused.
inline constexpr int kMaxChartPixels = 8000;

// The system's date format letters (yyyy, mmm, dd, hh, nn, ss, zzz, quoted text) as a
// Qt date-time format.
QString ToQtDateTimeFormat(const QString& format);
// The same, with each blank outside quotes a line break of the label.
QString ToQtMultiLineDateTimeFormat(const QString& format);
