#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>

#include "datastore/common/date_time.h"
#include "desktop/player/player_viewport.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class QVBoxLayout;

// How a tag's values are drawn: vertical bars from zero (Quantity 2, Pulse 4), stairs
// (Counter 3, State/step 5) or a line.
enum class TPlayerSeriesKind { Bars, Stairs, Line };
TPlayerSeriesKind PlayerSeriesKind(int tagType);

// The points a series of that kind draws for values (x = TDateTime) in time order:
// a bar goes up from zero and back, a stair holds the previous value until the next
// time.
QList<QPointF> PlayerSeriesPoints(TPlayerSeriesKind kind, const QList<QPointF>& values);

// The player's chart: a top and a bottom window, each with its own time axis (the top
// window's along its top edge) and a left (purple) and right (green) value axis.
// Value axis n (0 left-top, 1 right-top, 2 left-bottom, 3 right-bottom) holds at most
// one series.
class TPlayerChart : public QWidget {
    Q_OBJECT
public:
    explicit TPlayerChart(QWidget* parent = nullptr);

    // Removes every series and hides every axis.
    void Clear();
    // Axis n's series with the values (x = TDateTime, in time order) and the axis'
    // title; `automatic` scales the axis to the values, otherwise it runs
    // minRange..maxRange.
    void ShowSeries(int n, TPlayerSeriesKind kind, const QList<QPointF>& values, const QString& title,
                    bool automatic, double minRange, double maxRange);
    bool AxisVisible(int n) const;
    void ApplyLayout(const TPlayerLayout& layout);
    // A window's time axis range and label format (Qt's date format letters).
    void SetTimeAxis(TPlayerWindow window, TDateTime minimum, TDateTime maximum, const QString& format);

    QChart* Chart(TPlayerWindow window) const;
    QChartView* View(TPlayerWindow window) const;
    QDateTimeAxis* TimeAxis(TPlayerWindow window) const;
    QValueAxis* ValueAxis(int n) const { return valueAxes_[n]; }
    // Null while the axis has no series.
    QLineSeries* Series(int n) const { return series_[n]; }
    TPlayerSeriesKind SeriesKind(int n) const { return kinds_[n]; }

    static QColor AxisColour(int n);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // As many time labels as fit the window's width uncut (at most seven).
    void FitTimeLabels();

    static int WindowOf(int n) { return n < 2 ? 0 : 1; }

    QVBoxLayout* layout_;
    QChartView* views_[2];
    QChart* charts_[2];
    QDateTimeAxis* timeAxes_[2];
    QValueAxis* valueAxes_[4];
    QLineSeries* series_[4] = {};
    TPlayerSeriesKind kinds_[4] = {};
};
