#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <array>

// A chart template: the layout of a chart with the points its series held when it was
// saved. Stored in CHARTS.CHARTFILE, in chart archives and in the web server's chart
// files (player.tee, trend.tee, trend_fb.tee) as JSON; docs/chart_template_format.md
// describes the format. Plain data: made, changed and read on any thread; only the
// drawing (chart_render.h) needs the main thread.

// One axis. X values of date-time axes are TDateTime day numbers.
struct TChartAxis {
    bool Visible = true;
    QString Title;
    QColor TitleColor = Qt::black;
    QColor Color = Qt::black;  // line and labels
    bool Grid = true;
    bool DateTime = false;
    // Date-time labels in the system's format letters ("hh':'nn d'-'mmm"); empty: automatic.
    QString LabelFormat;
    // Date-time labels of an own format: each blank of the format starts a new line.
    bool MultiLineLabels = false;
    bool Automatic = true;
    double Minimum = 0;
    double Maximum = 0;
    // Custom vertical axes: the side, and the part of the chart height they span (percent
    // from the top), so that axes can share the chart in windows above each other.
    bool RightSide = false;
    double StartPosition = 0;
    double EndPosition = 100;
    // The title's font: height in pixels (0: the drawing's own) and weight.
    int TitleSize = 0;
    bool TitleBold = false;

    bool operator==(const TChartAxis&) const = default;
};

enum class TSeriesKind { Line, Points, Area, Bar };

struct TChartPoint {
    double X = 0;
    double Y = 0;
    bool operator==(const TChartPoint&) const = default;
};

struct TChartSeries {
    // The component name that CHARTSERIES.SERIESNAME binds a query to (compared without case).
    QString Name;
    // The legend text; the name when empty.
    QString Title;
    TSeriesKind Kind = TSeriesKind::Line;
    bool Stairs = false;  // lines drawn as steps
    bool Marks = false;   // value labels at the points
    QColor Color = QColor(0, 0, 255);
    int LineWidth = 1;
    // "bottom" or "top"; "left", "right" or "custom0" ... "custom3".
    QString HorizontalAxis = QStringLiteral("bottom");
    QString VerticalAxis = QStringLiteral("left");
    // The columns of a bound query: x and y; empty: the first and the second column.
    QString XField;
    QString YField;
    QList<TChartPoint> Points;

    bool operator==(const TChartSeries&) const = default;
};

// A horizontal line across the chart at a value of a vertical axis (a limit line).
struct TChartLine {
    QString Name;
    QString Axis = QStringLiteral("left");
    double Value = 0;
    QColor Color = Qt::red;
    int Width = 1;
    bool Active = true;

    bool operator==(const TChartLine&) const = default;
};

struct TChartTemplate {
    QString Title;
    QString SubTitle;
    QString Foot;
    QColor TitleColor = Qt::black;
    QColor BackgroundColor = Qt::white;
    QColor PlotColor = Qt::white;
    int MarginLeft = 4, MarginTop = 4, MarginRight = 4, MarginBottom = 4;
    bool LegendVisible = true;
    QString LegendAlignment = QStringLiteral("bottom");  // top, bottom, left or right
    QColor LegendColor = Qt::transparent;  // the legend's box
    // Chart views: a click on a legend entry hides or shows its series.
    bool LegendCheckBoxes = false;
    // Points a page of the chart shows on screen (a page navigator leafs through them);
    // 0 shows every point at once. Pictures always show every point.
    int PointsPerPage = 0;
    TChartAxis Left, Right, Top, Bottom;
    std::array<TChartAxis, 4> Custom;
    QList<TChartSeries> Series;
    QList<TChartLine> Lines;

    bool operator==(const TChartTemplate&) const = default;

    // "left", "right", "top", "bottom", "custom0" ... "custom3" (without case); null otherwise.
    TChartAxis* AxisByName(const QString& name);
    const TChartAxis* AxisByName(const QString& name) const;
};

// The version written into saved templates; loading refuses newer ones.
inline constexpr int kChartTemplateVersion = 1;
// The message for a stored template that is not in this JSON format (a binary chart stream).
inline constexpr const char* kOldChartTemplateMessage = "not readable; open the chart and save it again";
// Templates above this size are refused.
inline constexpr qsizetype kMaxChartTemplateBytes = 32 * 1024 * 1024;
// Axis title heights above this are read as this (pixels).
inline constexpr int kMaxChartTitleSize = 200;

// Reads a template. Empty bytes give the default template. The chart is changed only
// on success; otherwise false with the reason in `error` (kOldChartTemplateMessage for
// a template of the earlier binary format).
bool LoadChartTemplate(const QByteArray& bytes, TChartTemplate& chart, QString* error = nullptr);
// The template as JSON (UTF-8), with its points.
QByteArray SaveChartTemplate(const TChartTemplate& chart);
