#pragma once

#include <QChartView>
#include <QColor>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/datatools/charting/tool_chart.h"
#include "desktop/datatools/dataeditor/data_editor_series.h"

class QDateTimeAxis;
class QGraphicsRectItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QXYSeries;

// A chart series as the point model fills it (x in days, shown on a date-time axis).
class TDataEditorChartSeries : public TDataEditorSeries {
public:
    explicit TDataEditorChartSeries(QXYSeries* series) : series_(series) {}
    void ReplacePoints(const QList<QPointF>& points) override;

private:
    QXYSeries* series_;
};

// The chart of the visual data editor: its six series over a date-time axis, the limit
// and range bands, a legend whose check marks hide series, and the mouse: a snap to the
// nearest point of the active series, dragging that point, and the release of the button.
class TDataEditorChart : public QChartView {
    Q_OBJECT
public:
    explicit TDataEditorChart(QWidget* parent = nullptr);
    ~TDataEditorChart() override;

    QChart* Chart() const { return chart_; }
    QDateTimeAxis* TimeAxis() const { return timeAxis_; }
    QValueAxis* ValueAxis() const { return valueAxis_; }

    QLineSeries* ReferenceSeries;
    QLineSeries* OriginalSeries;
    QScatterSeries* PointsSeries;
    QLineSeries* DataLineSeries;
    QScatterSeries* AnchorsSeries;
    QLineSeries* BaseLineSeries;

    TChartBandTool loLoBand, loBand, hiBand, hiHiBand, leftBand, rightBand;

    // The series whose points the snap and the drag work on.
    QScatterSeries* ActiveSeries = nullptr;
    // Anchors move both ways; data points only vertically.
    bool DragBothWays = false;

    // Shows or hides a series with its legend entry.
    void SetSeriesActive(QXYSeries* series, bool active);
    bool IsSeriesActive(QXYSeries* series) const;
    void SetBand(TChartBandTool& band, double start, double end);
    void PlaceBands();
    // The data line and the base line copy the points and anchors.
    void CopySources();

    // Time (days) and value at a position of the view, and back.
    QPointF ValueAt(const QPoint& viewportPoint) const;
    QPoint ViewportPointOf(double time, double value) const;
    // Strictly inside the plot area.
    bool InsidePlot(const QPoint& viewportPoint) const;
    // The index of the point of ActiveSeries nearest in time, -1 with none.
    int NearestIndex(double time) const;
    // Series x value (days) of a point.
    static double TimeOf(const QPointF& chartPoint);

    std::function<void(int)> OnSnap;                                   // snapped index
    std::function<void(double, double)> OnFollow;                      // time, value
    std::function<void()> OnDrag;                                      // a drag moved a point
    std::function<void(const QPoint&, Qt::KeyboardModifiers)> OnLeftUp;  // button released

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceBand(TChartBandTool& band);

    QChart* chart_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* valueAxis_;
    int dragIndex_ = -1;
};
