#pragma once

#include <QImage>
#include <QString>

#include "reportengine/charts/chart_template.h"

// Draws the chart with Qt Charts into a picture of that size. Main thread only (Qt
// Charts is not thread-safe), in a program with a QApplication. Vertical axes whose
// positions split the height (as the player's two windows) get a plot of their own,
// placed above each other. A null image, with the reason in `error`, when the size is
// not drawable.
QImage DrawChart(const TChartTemplate& chart, int width, int height, QString& error);

// Pictures above this size in either direction are refused.
inline constexpr int kMaxChartPixels = 8000;

// The system's date format letters (yyyy, mmm, dd, hh, nn, ss, zzz, quoted text) as a
// Qt date-time format.
QString ToQtDateTimeFormat(const QString& format);
