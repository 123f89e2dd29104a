/*
 * Draws the edited data, its reference and its base line on shared axes, with coloured bands
 * behind them, and turns mouse input into callbacks. The series hold x as milliseconds since the
 * epoch, while callers pass and receive days; ChartTime and FromChartTime convert at the border. A
 * press may grab a point of ActiveSeries, moves drag it or report the nearest one, and a release
 * ends the drag. Bands are kept in axis units and turned into pixel rectangles again whenever the
 * plot area or an axis range changes.
 */
#include "desktop/datatools/dataeditor/data_editor_chart.h"

#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QToolTip>
#include <QGraphicsRectItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "desktop/datatools/charting/tool_chart.h"

namespace {

// Stands for an open band end; PlaceBand cuts it to the visible axis range.
constexpr double kDataEditorBandInfinity = 1e100;
// Half the grab distance: mousePressEvent accepts up to twice this value.
constexpr int kDataEditorGrabPixels = 6;

QLineSeries* AddDataEditorLine(QChart* chart, const QString& title, const QColor& colour, bool pointers) {
    auto* series = new QLineSeries(chart);
    series->setName(title);
    series->setColor(colour);
    series->setPointsVisible(pointers);
    // The series has to be in the chart before the constructor attaches the axes to it.
    chart->addSeries(series);
    return series;
}

QScatterSeries* AddDataEditorPoints(QChart* chart, const QString& title, const QColor& colour) {
    auto* series = new QScatterSeries(chart);
    series->setName(title);
    series->setColor(colour);
    series->setBorderColor(colour);
    series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    series->setMarkerSize(7);
    chart->addSeries(series);
    return series;
}

}  // namespace

// Converts x from days to chart time and swaps in the whole list with one replace call, so the
// series is not redrawn for each point. An empty list clears it.
void TDataEditorChartSeries::ReplacePoints(const QList<QPointF>& points) {
    QList<QPointF> shown;
    shown.reserve(points.size());
    for (const QPointF& point : points) {
        shown.append(QPointF(ChartTime(point.x()), point.y()));
    }
    series_->replace(shown);
}

TDataEditorChart::TDataEditorChart(QWidget* parent)
    : QChartView(parent), chart_(new QChart()), timeAxis_(new QDateTimeAxis()), valueAxis_(new QValueAxis()) {
    setChart(chart_);
    setRenderHint(QPainter::Antialiasing);
    // Snapping and the cursor readout need move events while no button is held.
    setMouseTracking(true);
    chart_->setMargins(QMargins(32, 16, 16, 32));
    QFont titleFont = chart_->titleFont();
    titleFont.setBold(true);
    titleFont.setPixelSize(13);
    chart_->setTitleFont(titleFont);
    chart_->setTitleBrush(QColor(Qt::magenta));
    chart_->setBackgroundBrush(Qt::white);
    chart_->legend()->setAlignment(Qt::AlignRight);
    timeAxis_->setFormat(QStringLiteral("hh:mm:ss<br>d-MMM"));
    timeAxis_->setGridLineVisible(false);
    valueAxis_->setGridLineVisible(false);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);

    ReferenceSeries = AddDataEditorLine(chart_, QStringLiteral("Reference"), Qt::darkGreen, true);
    OriginalSeries = AddDataEditorLine(chart_, QStringLiteral("Original"), Qt::blue, true);
    PointsSeries = AddDataEditorPoints(chart_, QStringLiteral("Points"), Qt::magenta);
    DataLineSeries = AddDataEditorLine(chart_, QStringLiteral("Data line"), Qt::magenta, true);
    AnchorsSeries = AddDataEditorPoints(chart_, QStringLiteral("Anchors"), Qt::darkCyan);
    BaseLineSeries = AddDataEditorLine(chart_, QStringLiteral("Base line"), Qt::darkCyan, false);
    // The cast holds because the six series added above are all line or scatter series. Each one
    // gets both axes, so a position maps to the same value through whichever series is used. They
    // start hidden until the owner activates them.
    for (QAbstractSeries* series : chart_->series()) {
        series->attachAxis(timeAxis_);
        series->attachAxis(valueAxis_);
        SetSeriesActive(static_cast<QXYSeries*>(series), false);
    }
    ActiveSeries = PointsSeries;

    // A tip with the x and y of the point under the mouse.
    for (QAbstractSeries* series : chart_->series()) {
        connect(static_cast<QXYSeries*>(series), &QXYSeries::hovered, this, [](const QPointF& point, bool over) {
            if (!over) {
                QToolTip::hideText();
                return;
            }
            // Here x is already in milliseconds since the epoch, so it goes to QDateTime without a
            // conversion from days.
            const QString time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point.x()))
                                     .toString(QStringLiteral("d-MMM-yyyy hh:mm:ss"));
            QToolTip::showText(QCursor::pos(), QStringLiteral("%1\n%2").arg(time).arg(point.y(), 0, 'g', 15));
        });
    }

    // The legend's entries hide and show their series.
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        // Toggles the opacity and not the visibility, so the legend entry remains to be clicked
        // again and IsSeriesActive keeps its answer.
        connect(marker, &QLegendMarker::clicked, this, [marker] {
            QAbstractSeries* series = marker->series();
            series->setOpacity(series->opacity() > 0 ? 0 : 1);
            marker->setLabelBrush(series->opacity() > 0 ? QBrush(Qt::black) : QBrush(Qt::gray));
        });
    }

    // Start values of the bands: the limit bands have one open end or no height until SetBand
    // gives them limits. The two side bands have equal ends and are inactive, so they stay hidden
    // at first.
    const struct {
        TChartBandTool* band;
        Qt::Orientation axis;
        QColor colour;
        double start, end;
        bool active;
    } bands[] = {
        {&loLoBand, Qt::Vertical, QColor(255, 0, 0, 77), -kDataEditorBandInfinity, 0, true},
        {&loBand, Qt::Vertical, QColor(255, 255, 0, 77), 0, 0, true},
        {&hiBand, Qt::Vertical, QColor(255, 255, 0, 77), 0, 0, true},
        {&hiHiBand, Qt::Vertical, QColor(255, 0, 0, 77), 0, kDataEditorBandInfinity, true},
        {&leftBand, Qt::Horizontal, QColor(192, 192, 192, 128), -kDataEditorBandInfinity, -kDataEditorBandInfinity,
         false},
        {&rightBand, Qt::Horizontal, QColor(192, 192, 192, 128), kDataEditorBandInfinity, kDataEditorBandInfinity,
         false},
    };
    for (const auto& b : bands) {
        b.band->Axis = b.axis;
        b.band->Start = b.start;
        b.band->End = b.end;
        b.band->Active = b.active;
        // The chart as parent item owns the rectangle and deletes it.
        b.band->Item = new QGraphicsRectItem(chart_);
        b.band->Item->setPen(Qt::NoPen);
        b.band->Item->setBrush(b.colour);
        b.band->Item->setZValue(-1);  // behind the series
    }
    // Connected only after the loop has created the items, because PlaceBand uses band.Item
    // without a check.
    connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceBands(); });
    connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] { PlaceBands(); });
    connect(valueAxis_, &QValueAxis::rangeChanged, this, [this] { PlaceBands(); });
}

TDataEditorChart::~TDataEditorChart() = default;

void TDataEditorChart::SetSeriesActive(QXYSeries* series, bool active) {
    series->setVisible(active);
    for (QLegendMarker* marker : chart_->legend()->markers(series)) {
        marker->setVisible(active);
    }
}

bool TDataEditorChart::IsSeriesActive(QXYSeries* series) const { return series->isVisible(); }

// Changes the range only; whether the band shows at all still depends on Active.
void TDataEditorChart::SetBand(TChartBandTool& band, double start, double end) {
    band.Start = start;
    band.End = end;
    PlaceBand(band);
}

void TDataEditorChart::PlaceBands() {
    for (TChartBandTool* band : {&loLoBand, &loBand, &hiBand, &hiHiBand, &leftBand, &rightBand}) {
        PlaceBand(*band);
    }
}

// Computes a band's pixel rectangle from its axis range, or hides it when nothing of it is
// visible. Both ends are first cut to the axis, which also takes care of the open ends at 1e100.
void TDataEditorChart::PlaceBand(TChartBandTool& band) {
    const QRectF area = chart_->plotArea();
    if (!band.Active || area.isEmpty()) {
        band.Item->setVisible(false);
        return;
    }
    QRectF rect;
    if (band.Axis == Qt::Vertical) {
        // The ends may come in either order. With an axis of 0 to 100, a band from 90 to 1e100
        // gives top 100 and bottom 90. A band from 120 upwards gives top 100 and bottom 120 and is
        // hidden, as is a band whose ends are equal.
        const double top = std::min(std::max(band.Start, band.End), valueAxis_->max());
        const double bottom = std::max(std::min(band.Start, band.End), valueAxis_->min());
        if (top <= bottom) {
            band.Item->setVisible(false);  // wholly outside the visible values
            return;
        }
        // Only y is used from these two positions, so the time can be arbitrary. Pixel y grows
        // downwards, hence the height is low minus high.
        const QPointF high = chart_->mapToPosition(QPointF(ChartTime(0), top), DataLineSeries);
        const QPointF low = chart_->mapToPosition(QPointF(ChartTime(0), bottom), DataLineSeries);
        rect = QRectF(area.left(), high.y(), area.width(), low.y() - high.y());
    } else {
        // The open ends are cut to ten million days either way before the conversion to
        // milliseconds, then to the visible time range. Unlike the vertical case the ends are not
        // sorted, so Start must lie before End.
        const qreal left = std::max(ChartTime(std::clamp(band.Start, -1e7, 1e7)),
                                    qreal(timeAxis_->min().toMSecsSinceEpoch()));
        const qreal right = std::min(ChartTime(std::clamp(band.End, -1e7, 1e7)),
                                     qreal(timeAxis_->max().toMSecsSinceEpoch()));
        if (right <= left) {
            band.Item->setVisible(false);
            return;
        }
        // Only x is used here, so the value 0 is arbitrary.
        const QPointF from = chart_->mapToPosition(QPointF(left, 0), DataLineSeries);
        const QPointF to = chart_->mapToPosition(QPointF(right, 0), DataLineSeries);
        rect = QRectF(from.x(), area.top(), to.x() - from.x(), area.height());
    }
    rect = rect.intersected(area);
    band.Item->setRect(rect);
    band.Item->setVisible(!rect.isEmpty());
}

// The two lines hold their own copies, so this has to follow each change to the points or anchors;
// otherwise the line stays at the old position.
void TDataEditorChart::CopySources() {
    DataLineSeries->replace(PointsSeries->points());
    BaseLineSeries->replace(AnchorsSeries->points());
}

double TDataEditorChart::TimeOf(const QPointF& chartPoint) { return FromChartTime(chartPoint.x()); }

QPointF TDataEditorChart::ValueAt(const QPoint& viewportPoint) const {
    // Goes from the view through the scene to the chart and then to axis values. DataLineSeries
    // only selects the axes, which all six series share.
    const QPointF value = chart_->mapToValue(chart_->mapFromScene(mapToScene(viewportPoint)), DataLineSeries);
    return QPointF(FromChartTime(value.x()), value.y());
}

// The inverse of ValueAt, except that the result is rounded to whole pixels.
QPoint TDataEditorChart::ViewportPointOf(double time, double value) const {
    const QPointF position = chart_->mapToPosition(QPointF(ChartTime(time), value), DataLineSeries);
    return mapFromScene(chart_->mapToScene(position));
}

bool TDataEditorChart::InsidePlot(const QPoint& viewportPoint) const {
    const QPointF position = chart_->mapFromScene(mapToScene(viewportPoint));
    const QRectF area = chart_->plotArea();
    return position.x() > area.left() && position.x() < area.right() && position.y() > area.top() &&
           position.y() < area.bottom();
}

// Compares times only, so the height of the mouse does not matter. The strict comparison keeps the
// first of two equally near points: with times 1 and 3 and a request for 2, index 0 wins. The
// points need not be sorted.
int TDataEditorChart::NearestIndex(double time) const {
    const QList<QPointF> points = ActiveSeries ? ActiveSeries->points() : QList<QPointF>();
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < points.size(); ++i) {
        const double distance = std::abs(TimeOf(points[i]) - time);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Starts a drag when the left button goes down close enough to a visible point of the active
// series. With Shift held no drag starts, which leaves that click free for setting anchors.
void TDataEditorChart::mousePressEvent(QMouseEvent* event) {
    dragIndex_ = -1;
    if (event->button() == Qt::LeftButton && ActiveSeries && ActiveSeries->isVisible() &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        const int index = NearestIndex(ValueAt(event->pos()).x());
        if (index >= 0) {
            const QPointF point = ActiveSeries->at(index);
            const QPoint shown = ViewportPointOf(TimeOf(point), point.y());
            // NearestIndex looked at time alone, so the real distance on screen is checked here.
            // The limit is 12 as the sum of both offsets: 7 across and 5 down grabs the point, 8
            // and 5 does not.
            if ((shown - event->pos()).manhattanLength() <= 2 * kDataEditorGrabPixels) {
                dragIndex_ = index;
                // Reports the grabbed point before it moves, so that the owner's selection is the
                // dragged point.
                if (OnSnap) {
                    OnSnap(index);
                }
            }
        }
    }
    QChartView::mousePressEvent(event);
}

void TDataEditorChart::mouseMoveEvent(QMouseEvent* event) {
    const QPointF value = ValueAt(event->pos());
    // The index is tested against the count again, since the series may have been refilled with
    // fewer points after the press.
    if (dragIndex_ >= 0 && (event->buttons() & Qt::LeftButton) && dragIndex_ < ActiveSeries->count()) {
        QPointF point = ActiveSeries->at(dragIndex_);
        point.setY(value.y());
        // Without DragBothWays the point keeps its time and takes only the new value.
        if (DragBothWays) {
            point.setX(ChartTime(value.x()));
        }
        ActiveSeries->replace(dragIndex_, point);
        // Updates the lines before OnDrag, so the callback finds points and lines in agreement.
        CopySources();
        if (OnDrag) {
            OnDrag();
        }
    } else if (!(event->buttons() & Qt::LeftButton) && OnSnap) {
        // With the left button up each move reports the nearest point, or -1 when there is none.
        // While the button is held this is skipped, so the selection does not jump.
        OnSnap(NearestIndex(value.x()));
    }
    // Reports the cursor on each move, dragging or not, and also outside the plot area.
    if (OnFollow) {
        OnFollow(value.x(), value.y());
    }
    QChartView::mouseMoveEvent(event);
}

void TDataEditorChart::mouseReleaseEvent(QMouseEvent* event) {
    dragIndex_ = -1;
    // Fires for each left release, after a drag as well as after a plain click, so the receiver
    // has to tell them apart.
    if (event->button() == Qt::LeftButton && OnLeftUp) {
        OnLeftUp(event->pos(), event->modifiers());
    }
    QChartView::mouseReleaseEvent(event);
}

void TDataEditorChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    PlaceBands();
}
