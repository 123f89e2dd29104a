/*
 * Draws one data series over a time axis and a value axis, with coloured bands and vertical lines
 * laid on the plot. Times are day counts for the caller and milliseconds since 1970 on the chart.
 * Bands and lines keep their data values, and PlaceTools recomputes their pixel positions whenever
 * the plot area or an axis range changes. A left press near a draggable line picks it up, mouse
 * moves carry it along the time axis and the left release ends the drag; callbacks report the
 * moves and the end.
 */
#include "desktop/datatools/charting/tool_chart.h"

#include <QDateTimeAxis>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "reportengine/charts/chart_drawing.h"

namespace {

// How close (in pixels) a press must come to a line to pick it up.
constexpr int kLineGrabDistance = 4;
// Bands behind the series lie just above the plot area's background; bands in front
// and the lines above every series.
constexpr qreal kBandBehindZ = 0.5;
constexpr qreal kBandInFrontZ = 90;
constexpr qreal kLineZ = 100;

}  // namespace

qreal ChartTime(TDateTime time) {
    return static_cast<qreal>(ToQDateTime(time).toMSecsSinceEpoch());
}

TDateTime FromChartTime(qreal milliseconds) {
    return FromQDateTime(QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds)));
}

TToolChart::TToolChart(QWidget* parent)
    : QChartView(parent),
      chart_(new QChart()),
      series_(new QLineSeries()),
      timeAxis_(new QDateTimeAxis()),
      valueAxis_(new QValueAxis()) {
    setChart(chart_);
    chart_->legend()->hide();
    chart_->setBackgroundBrush(Qt::white);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    series_->setName(QStringLiteral("Data"));
    series_->setColor(Qt::green);
    // The series and both axes must belong to the chart before attachAxis can link them.
    chart_->addSeries(series_);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    series_->attachAxis(timeAxis_);
    series_->attachAxis(valueAxis_);
    timeAxis_->setTickCount(5);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceTools(); });
    connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] { PlaceTools(); });
    connect(valueAxis_, &QValueAxis::rangeChanged, this, [this] { PlaceTools(); });
}

TToolChart::~TToolChart() = default;

void TToolChart::SetTimeRange(TDateTime minimum, TDateTime maximum) {
    // A maximum before the minimum is raised to it; XOf then puts every time at the left edge of
    // the plot.
    timeAxis_->setRange(ToQDateTime(minimum), ToQDateTime(std::max(minimum, maximum)));
}

void TToolChart::SetTimeFormat(const QString& format) {
    // Labels take two lines, time over date: the blank between them becomes a line break
    // (axis labels are rich text).
    QString qtFormat = ToQtDateTimeFormat(format);
    bool quoted = false;
    for (qsizetype i = 0; i < qtFormat.size(); ++i) {
        if (qtFormat[i] == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && qtFormat[i] == QLatin1Char(' ')) {
            // The quotes keep the tag's letters from being read as format codes. Blanks inside a
            // quoted part are literal text and are passed over; only the first one outside is
            // replaced.
            qtFormat.replace(i, 1, QStringLiteral("'<br>'"));
            break;
        }
    }
    timeAxis_->setFormat(qtFormat);
}

void TToolChart::SetPoints(const QList<QPointF>& points) {
    QList<QPointF> plotted;
    plotted.reserve(points.size());
    // Holds the day counts as given, index by index with the plotted points, whose x is converted
    // to milliseconds.
    times_.clear();
    times_.reserve(points.size());
    for (const QPointF& point : points) {
        plotted << QPointF(ChartTime(point.x()), point.y());
        times_ << point.x();
    }
    series_->replace(plotted);
}

void TToolChart::FitValueAxis() {
    const QList<QPointF> points = series_->points();
    if (points.isEmpty()) {
        return;
    }
    const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                 [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    FitValueAxis(low->y(), high->y());
}

// The given limits are only ever widened by the data: 0 to 10 with a point at 12 becomes 0 to 12.
void TToolChart::FitValueAxis(double low, double high) {
    for (const QPointF& point : series_->points()) {
        low = std::min(low, point.y());
        high = std::max(high, point.y());
    }
    // Equal limits would leave the axis without a span; a flat line at 5 gets 5 to 6 before the
    // rounding to nice numbers.
    if (high <= low) {
        high = low + 1;
    }
    valueAxis_->setRange(low, high);
    valueAxis_->applyNiceNumbers();
}

TChartBandTool* TToolChart::AddBand(const QString& name, Qt::Orientation axis, const QColor& colour, int transparency,
                                double start, double end, bool inFront) {
    auto band = std::make_unique<TChartBandTool>();
    band->Name = name;
    band->Axis = axis;
    band->Item = new QGraphicsRectItem(chart_);
    QColor fill = colour;
    // Transparency is a percentage: 30 gives an opacity of 0.7, and values outside 0 to 100 are
    // clamped.
    fill.setAlphaF(1.0 - std::clamp(transparency, 0, 100) / 100.0);
    band->Item->setBrush(fill);
    band->Item->setPen(Qt::NoPen);
    band->Item->setZValue(inFront ? kBandInFrontZ : kBandBehindZ);
    bands_.push_back(std::move(band));
    // The tool is held through a unique_ptr, so the returned pointer stays valid when more bands
    // are added.
    TChartBandTool* result = bands_.back().get();
    SetBand(result, start, end);
    return result;
}

TChartLineTool* TToolChart::AddLine(const QString& name, const QColor& colour, TDateTime value, bool draggable) {
    auto line = std::make_unique<TChartLineTool>();
    line->Name = name;
    line->Draggable = draggable;
    line->Item = new QGraphicsLineItem(chart_);
    line->Item->setPen(QPen(colour, 1));
    line->Item->setZValue(kLineZ);
    lines_.push_back(std::move(line));
    TChartLineTool* result = lines_.back().get();
    SetLine(result, value);
    return result;
}

void TToolChart::SetBand(TChartBandTool* band, double start, double end) {
    band->Start = start;
    band->End = end;
    PlaceBand(band);
}

void TToolChart::SetLine(TChartLineTool* line, TDateTime value) {
    line->Value = value;
    PlaceLine(line);
}

// Names are compared with case and need not be unique: the band added first is found. Null when
// there is none.
TChartBandTool* TToolChart::Band(const QString& name) const {
    for (const auto& band : bands_) {
        if (band->Name == name) {
            return band.get();
        }
    }
    return nullptr;
}

TChartLineTool* TToolChart::Line(const QString& name) const {
    for (const auto& line : lines_) {
        if (line->Name == name) {
            return line.get();
        }
    }
    return nullptr;
}

// Maps a time linearly onto the plot: on a 10-hour axis, with the plot starting at 40 and 600
// wide, 2.5 hours in gives 40 + 0.25 * 600 = 190. The result is not limited to the plot, which
// PlaceLine uses to hide lines out of range.
double TToolChart::XOf(TDateTime time) const {
    const QRectF plot = chart_->plotArea();
    const qreal minimum = ChartTime(FromQDateTime(timeAxis_->min()));
    const qreal maximum = ChartTime(FromQDateTime(timeAxis_->max()));
    if (maximum <= minimum) {
        return plot.left();
    }
    return plot.left() + (ChartTime(time) - minimum) / (maximum - minimum) * plot.width();
}

// Start and End may come in either order; they are times for a horizontal band and axis values for
// a vertical one.
void TToolChart::PlaceBand(TChartBandTool* band) {
    const QRectF plot = chart_->plotArea();
    QRectF rect;
    if (band->Axis == Qt::Horizontal) {
        const double left = XOf(std::min(band->Start, band->End));
        const double right = XOf(std::max(band->Start, band->End));
        rect = QRectF(QPointF(left, plot.top()), QPointF(right, plot.bottom()));
    } else {
        const double span = valueAxis_->max() - valueAxis_->min();
        auto yOf = [&](double value) {
            // Pixel y grows downwards, so the larger value gives the upper edge: 50 on an axis of
            // 0 to 200 lies a quarter of the height above the bottom.
            return span <= 0 ? plot.bottom() : plot.bottom() - (value - valueAxis_->min()) / span * plot.height();
        };
        rect = QRectF(QPointF(plot.left(), yOf(std::max(band->Start, band->End))),
                      QPointF(plot.right(), yOf(std::min(band->Start, band->End))));
    }
    // A band partly out of range is cut at the plot's edge, one wholly outside is left with an
    // empty rectangle.
    band->Item->setRect(rect.intersected(plot));
    band->Item->setVisible(band->Active);
}

void TToolChart::PlaceLine(TChartLineTool* line) {
    const QRectF plot = chart_->plotArea();
    const double x = XOf(line->Value);
    line->Item->setLine(x, plot.top(), x, plot.bottom());
    // The half pixel keeps a line at the very end of the range from vanishing through rounding.
    line->Item->setVisible(x >= plot.left() - 0.5 && x <= plot.right() + 0.5);
}

void TToolChart::PlaceTools() {
    for (const auto& band : bands_) {
        PlaceBand(band.get());
    }
    for (const auto& line : lines_) {
        PlaceLine(line.get());
    }
}

QPoint TToolChart::ViewportPointOf(TDateTime time) const {
    const QPointF inChart(XOf(time), chart_->plotArea().center().y());
    return mapFromScene(chart_->mapToScene(inChart));
}

// Reverse of XOf. A point beside the plot counts as its nearest edge, so a dragged line stops at
// the ends of the axis.
TDateTime TToolChart::TimeAtViewport(const QPoint& point) const {
    const QRectF plot = chart_->plotArea();
    const QPointF inChart = chart_->mapFromScene(mapToScene(point));
    const qreal minimum = ChartTime(FromQDateTime(timeAxis_->min()));
    const qreal maximum = ChartTime(FromQDateTime(timeAxis_->max()));
    const double x = std::clamp(inChart.x(), plot.left(), plot.right());
    const double share = plot.width() > 0 ? (x - plot.left()) / plot.width() : 0;
    return FromChartTime(minimum + share * (maximum - minimum));
}

TChartLineTool* TToolChart::LineNear(const QPoint& point) const {
    TChartLineTool* nearest = nullptr;
    int distance = kLineGrabDistance;
    for (const auto& line : lines_) {
        if (!line->Active || !line->Draggable) {
            continue;
        }
        const int d = std::abs(ViewportPointOf(line->Value).x() - point.x());
        // The limit shrinks with each hit, so the nearest line wins; at equal distance the one
        // added later does.
        if (d <= distance) {
            distance = d;
            nearest = line.get();
        }
    }
    return nearest;
}

void TToolChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragged_ = LineNear(event->position().toPoint());
        if (dragged_) {
            event->accept();
            return;
        }
    }
    QChartView::mousePressEvent(event);
}

void TToolChart::mouseMoveEvent(QMouseEvent* event) {
    if (dragged_) {
        // The line is moved first, so OnLineDrag already sees the new value.
        SetLine(dragged_, TimeAtViewport(event->position().toPoint()));
        if (OnLineDrag) {
            OnLineDrag(dragged_);
        }
        event->accept();
        return;
    }
    if (LineNear(event->position().toPoint())) {
        viewport()->setCursor(Qt::SizeHorCursor);
    } else {
        viewport()->unsetCursor();
    }
    QChartView::mouseMoveEvent(event);
}

void TToolChart::mouseReleaseEvent(QMouseEvent* event) {
    if (dragged_ && event->button() == Qt::LeftButton) {
        TChartLineTool* line = dragged_;
        // Cleared before the callback, so the drag is already over when OnLineDragEnd runs.
        dragged_ = nullptr;
        SetLine(line, TimeAtViewport(event->position().toPoint()));
        if (OnLineDragEnd) {
            OnLineDragEnd(line);
        }
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

// The base class lays out the chart first, then the tools are placed on the new plot area. A time
// label gets about 90 pixels: a width of 450 gives 5 ticks, with 2 and 7 as the limits.
void TToolChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    // As many time labels as fit uncut.
    timeAxis_->setTickCount(std::clamp(width() / 90, 2, 7));
    PlaceTools();
}
