#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QPointF>
#include <functional>
#include <memory>
#include <vector>

#include "datastore/common/date_time.h"

class QDateTimeAxis;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QLineSeries;
class QValueAxis;

// A shaded range on one axis of a TToolChart: on the value axis (a horizontal stripe)
// or on the time axis (a vertical stripe, its ends as TDateTime).
struct TChartBandTool {
    QString Name;
    Qt::Orientation Axis = Qt::Vertical;  // Qt::Vertical: the value axis
    double Start = 0;
    double End = 0;
    bool Active = true;
    QGraphicsRectItem* Item = nullptr;
};

// A vertical line at a time that the user may drag along the time axis.
struct TChartLineTool {
    QString Name;
    TDateTime Value = 0;
    bool Draggable = true;
    bool Active = true;
    QGraphicsLineItem* Item = nullptr;
};

// A line chart of one series over a date-time axis, with colour bands and draggable
// vertical lines (the data tools' markers and cursor). Times are TDateTime throughout.
class TToolChart : public QChartView {
    Q_OBJECT
public:
    explicit TToolChart(QWidget* parent = nullptr);
    ~TToolChart() override;

    QChart* Chart() const { return chart_; }
    QLineSeries* Series() const { return series_; }
    QDateTimeAxis* TimeAxis() const { return timeAxis_; }
    QValueAxis* ValueAxis() const { return valueAxis_; }

    // The time axis range, and its labels in the system's date format letters (the
    // first blank outside quotes starts a second line).
    void SetTimeRange(TDateTime minimum, TDateTime maximum);
    void SetTimeFormat(const QString& format);
    // Replaces the series' points (x = TDateTime, in time order) in one step.
    void SetPoints(const QList<QPointF>& points);
    // The points' times, in order (what a cursor snaps to).
    const QList<TDateTime>& PointTimes() const { return times_; }
    // Fits the value axis to the points and widens it to take in `low` .. `high`.
    void FitValueAxis(double low, double high);
    void FitValueAxis();

    // Transparency 0 (opaque) to 100 (invisible). `inFront` draws over the series.
    TChartBandTool* AddBand(const QString& name, Qt::Orientation axis, const QColor& colour, int transparency,
                        double start, double end, bool inFront);
    TChartLineTool* AddLine(const QString& name, const QColor& colour, TDateTime value, bool draggable);
    void SetBand(TChartBandTool* band, double start, double end);
    void SetLine(TChartLineTool* line, TDateTime value);
    void SetLineActive(TChartLineTool* line, bool active) { line->Active = active; }
    TChartBandTool* Band(const QString& name) const;
    TChartLineTool* Line(const QString& name) const;

    // Called while a line is dragged and once it is dropped.
    std::function<void(TChartLineTool*)> OnLineDrag;
    std::function<void(TChartLineTool*)> OnLineDragEnd;

    // Where a time lies on the view (x in viewport pixels, halfway up the plot area).
    QPoint ViewportPointOf(TDateTime time) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceTools();
    void PlaceBand(TChartBandTool* band);
    void PlaceLine(TChartLineTool* line);
    double XOf(TDateTime time) const;
    TDateTime TimeAtViewport(const QPoint& point) const;
    // The draggable line within reach; of lines on top of each other the last added,
    // which is drawn above the others.
    TChartLineTool* LineNear(const QPoint& point) const;

    QChart* chart_;
    QLineSeries* series_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* valueAxis_;
    QList<TDateTime> times_;
    std::vector<std::unique_ptr<TChartBandTool>> bands_;
    std::vector<std::unique_ptr<TChartLineTool>> lines_;
    TChartLineTool* dragged_ = nullptr;
};

// Milliseconds since the epoch, the unit of a date-time axis, and back.
qreal ChartTime(TDateTime time);
TDateTime FromChartTime(qreal milliseconds);
