/*
 * Draws up to four series in two stacked chart windows. The axis number n ties everything
 * together: it picks the window, the side, the colour and the slot in the series and axis arrays.
 * ShowSeries turns values into a drawn line and scales its value axis, ApplyLayout then shows the
 * windows and time axes that are needed, and SetTimeAxis moves the visible stretch of time. Charts
 * and axes are made once and only hidden by Clear, so they can be filled again.
 */
#include "desktop/player/player_chart.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "reportengine/charts/axis_ticks.h"

TPlayerSeriesKind PlayerSeriesKind(int tagType) {
    switch (tagType) {
        case 2:
        case 4:
            return TPlayerSeriesKind::Bars;
        case 3:
        case 5:
            return TPlayerSeriesKind::Stairs;
        default:
            return TPlayerSeriesKind::Line;
    }
}

// The result is drawn as one joined line, so the shape lies in the extra points. A bar of 5 at
// time 10 becomes (10,0), (10,5), (10,0), and the line runs along zero to the next bar. Stairs for
// (10,5), (12,7) become (10,5), (12,5), (12,7). An empty list stays empty.
QList<QPointF> PlayerSeriesPoints(TPlayerSeriesKind kind, const QList<QPointF>& values) {
    if (kind == TPlayerSeriesKind::Line) {
        return values;
    }
    QList<QPointF> points;
    points.reserve(values.size() * 3);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QPointF& v = values[i];
        if (kind == TPlayerSeriesKind::Bars) {
            points << QPointF(v.x(), 0) << v << QPointF(v.x(), 0);
        } else {
            if (i > 0) {
                points << QPointF(v.x(), values[i - 1].y());
            }
            points << v;
        }
    }
    return points;
}

namespace {

// QDateTimeAxis places points by milliseconds since the epoch, so x values must be converted
// before they reach a series.
qreal AxisTime(TDateTime value) {
    return static_cast<qreal>(ToQDateTime(value).toMSecsSinceEpoch());
}

}  // namespace

QColor TPlayerChart::AxisColour(int n) {
    return n % 2 == 0 ? QColor(0x80, 0x00, 0x80) : QColor(0x00, 0x80, 0x00);
}

TPlayerChart::TPlayerChart(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("PlayerChart"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    for (int w = 0; w < 2; ++w) {
        charts_[w] = new QChart();
        charts_[w]->legend()->hide();
        charts_[w]->setMargins(QMargins(2, 2, 2, 2));
        views_[w] = new QChartView(charts_[w], this);
        views_[w]->setRenderHint(QPainter::Antialiasing);
        timeAxes_[w] = new QDateTimeAxis(charts_[w]);
        timeAxes_[w]->setTickCount(7);
        charts_[w]->addAxis(timeAxes_[w], w == 0 ? Qt::AlignTop : Qt::AlignBottom);
        for (int side = 0; side < 2; ++side) {
            // Window 1 with side 0 gives axis 2, left-bottom. WindowOf and AxisColour rely on this
            // numbering.
            const int n = 2 * w + side;
            auto* axis = new QValueAxis(charts_[w]);
            QFont bold = axis->titleFont();
            bold.setBold(true);
            axis->setTitleFont(bold);
            axis->setTitleBrush(AxisColour(n));
            axis->setLabelsColor(AxisColour(n));
            charts_[w]->addAxis(axis, side == 0 ? Qt::AlignLeft : Qt::AlignRight);
            valueAxes_[n] = axis;
        }
    }
    // The top view, the gap and the bottom view are layout items 0, 1 and 2. ApplyLayout sets
    // their stretches by these indexes, so their order must not change.
    layout_->addWidget(views_[0], 47);
    layout_->addStretch(6);
    layout_->addWidget(views_[1], 47);
    Clear();
}

QChart* TPlayerChart::Chart(TPlayerWindow window) const {
    return charts_[static_cast<int>(window)];
}

QChartView* TPlayerChart::View(TPlayerWindow window) const {
    return views_[static_cast<int>(window)];
}

QDateTimeAxis* TPlayerChart::TimeAxis(TPlayerWindow window) const {
    return timeAxes_[static_cast<int>(window)];
}

void TPlayerChart::Clear() {
    for (int n = 0; n < 4; ++n) {
        if (series_[n]) {
            // removeSeries hands ownership back to the caller, hence the delete. The null keeps a
            // later Clear or ShowSeries from deleting the series again.
            charts_[WindowOf(n)]->removeSeries(series_[n]);
            delete series_[n];
            series_[n] = nullptr;
        }
        valueAxes_[n]->hide();
    }
    for (QDateTimeAxis* axis : timeAxes_) {
        axis->hide();
    }
}

// Replaces whatever axis n held; a number outside 0 to 3 is ignored. The axis is shown even when
// there are no values.
void TPlayerChart::ShowSeries(int n, TPlayerSeriesKind kind, const QList<QPointF>& values, const QString& title,
                              bool automatic, double minRange, double maxRange) {
    if (n < 0 || n > 3) {
        return;
    }
    QChart* chart = charts_[WindowOf(n)];
    if (series_[n]) {
        chart->removeSeries(series_[n]);
        delete series_[n];
    }
    QList<QPointF> points;
    points.reserve(values.size());
    for (const QPointF& v : values) {
        points << QPointF(AxisTime(v.x()), v.y());
    }
    auto* series = new QLineSeries();
    series->setObjectName(QStringLiteral("PlayerSeries%1").arg(n));
    series->replace(PlayerSeriesPoints(kind, points));
    series->setColor(AxisColour(n));
    // The series has to be in the chart before axes can be attached to it.
    chart->addSeries(series);
    series->attachAxis(timeAxes_[WindowOf(n)]);
    series->attachAxis(valueAxes_[n]);
    series_[n] = series;
    kinds_[n] = kind;

    QValueAxis* axis = valueAxes_[n];
    axis->setTitleText(title.toHtmlEscaped());  // axis titles are rich text
    // A range whose minimum lies above its maximum cannot be drawn: such an axis scales
    // itself like an automatic one.
    if (automatic || minRange > maxRange) {
        double low = 0, high = 0;
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Starting from the first value rather than from zero keeps zero out of the range when
            // all values lie far from it.
            low = i == 0 ? values[i].y() : std::min(low, values[i].y());
            high = i == 0 ? values[i].y() : std::max(high, values[i].y());
        }
        // Bars start at zero, so zero must be in the range: values from 3 to 8 give 0 to 8.
        if (kind == TPlayerSeriesKind::Bars) {
            low = std::min(low, 0.0);
            high = std::max(high, 0.0);
        }
        // Equal values would leave a range without height. A single 5 gives 5 to 6, and no values
        // at all give 0 to 1.
        if (high <= low) {
            high = low + 1;
        }
        SetRoundTicks(*axis, low, high);
    } else {
        axis->setRange(minRange, maxRange);
    }
    axis->show();
}

bool TPlayerChart::AxisVisible(int n) const {
    return n >= 0 && n < 4 && valueAxes_[n]->isVisible();
}

// With a top end of 47 and a bottom start of 53 the stretches are 47, 6 and 47. A bottom start of
// 0 hides the top view and a top end of 100 the bottom one; the gap counts only between two shown
// views.
void TPlayerChart::ApplyLayout(const TPlayerLayout& layout) {
    timeAxes_[0]->setVisible(layout.topTimeAxis);
    timeAxes_[1]->setVisible(layout.bottomTimeAxis);
    for (int n = 0; n < 4; ++n) {
        valueAxes_[n]->setGridLineVisible(layout.gridShown[n]);
    }
    // The windows share the height as their axes' start and end percentages say.
    const bool topShown = layout.bottomStartPercent > 0;
    const bool bottomShown = layout.topEndPercent < 100;
    views_[0]->setVisible(topShown);
    views_[1]->setVisible(bottomShown);
    layout_->setStretch(0, topShown ? layout.topEndPercent : 0);
    layout_->setStretch(1, topShown && bottomShown ? layout.bottomStartPercent - layout.topEndPercent : 0);
    layout_->setStretch(2, bottomShown ? 100 - layout.bottomStartPercent : 0);
}

void TPlayerChart::SetTimeAxis(TPlayerWindow window, TDateTime minimum, TDateTime maximum, const QString& format) {
    QDateTimeAxis* axis = TimeAxis(window);
    // The format is set first because FitTimeLabels measures a label written with it. An empty or
    // reversed range leaves the old one in place.
    axis->setFormat(format);
    if (maximum > minimum) {
        axis->setRange(ToQDateTime(minimum), ToQDateTime(maximum));
    }
    FitTimeLabels();
}

void TPlayerChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitTimeLabels();
}

void TPlayerChart::FitTimeLabels() {
    constexpr int kMostTicks = 7;
    for (int w = 0; w < 2; ++w) {
        QDateTimeAxis* axis = timeAxes_[w];
        // The widest label of the format, with room between neighbours.
        const QString sample = QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)).toString(axis->format());
        const int label = QFontMetrics(axis->labelsFont()).horizontalAdvance(sample) + 24;
        const int width = std::max(0, views_[w]->width() - 120);  // less the value axes at both sides
        // Ticks are one more than the gaps between them. A view 400 wide with labels of 110 has
        // 280 / 110 = 2 gaps, so 3 ticks. The 24 added to the label keeps the divisor above zero,
        // and two ticks remain however narrow the view is.
        axis->setTickCount(std::clamp(width / label + 1, 2, kMostTicks));
    }
}
