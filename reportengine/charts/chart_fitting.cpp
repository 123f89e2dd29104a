/*
 * Makes a chart readable at the size of its picture by adjusting fonts, margins, legend, ticks and
 * titles. FitChartToPicture runs once before the first layout and sets what depends on the picture
 * alone. RefitToPlots and BalancedPaneRects measure the charts as laid out, so they need a
 * finished layout, and their results show only after the next one. Whether an axis may get a new
 * range is read from the data range properties set when the chart was built.
 */
#include "reportengine/charts/chart_fitting.h"

#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QHash>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "reportengine/charts/axis_ticks.h"

namespace {

// The legend takes at most this share of its plot's height (or of the picture's width
// beside the plot); a legend that needs more is left out rather than the plot squeezed.
constexpr double kLegendShare = 0.25;
// The room a label takes beyond its text: the chart component's padding on both sides
// and a little air.
constexpr double kLabelPadding = 14;
// The same limits as the defaults of SetRoundTicks, so refitting a plot lowers the number of ticks
// and never raises it above the first choice.
constexpr int kMaxValueTicks = 9;
constexpr int kMaxTimeTicks = 7;
constexpr int kSmallestTitlePixels = 7;

QFont PixelFont(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The font with a pixel size of at most `pixels`.
QFont AtMost(QFont font, int pixels) {
    // A font set in points reports no pixel size, so its line height stands in: 14 pixels high
    // with a limit of 11 gives 11. The result always has a pixel size, which FitAxisTitle needs to
    // shrink it.
    const int current = font.pixelSize() > 0 ? font.pixelSize() : QFontMetricsF(font).height() > 0
                                                                       ? static_cast<int>(QFontMetricsF(font).height())
                                                                       : pixels;
    font.setPixelSize(std::min(current, pixels));
    return font;
}

// The widest line of a time label (multi-line labels break at "<br>").
double TimeLabelWidth(const QDateTimeAxis& axis, const QFontMetricsF& metrics) {
    double widest = 0;
    // Only the two ends of the axis are measured, in the format it has now; they stand for the
    // labels between them.
    for (const QDateTime& moment : {axis.min(), axis.max()}) {
        for (const QString& line : moment.toString(axis.format()).split(QStringLiteral("<br>"))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
    }
    return widest;
}

// Measures the two ends as they would be printed, with "%g" if the axis has no format of its own.
double ValueLabelWidth(const QValueAxis& axis, const QFontMetricsF& metrics) {
    double widest = 0;
    for (const double value : {axis.min(), axis.max()}) {
        widest = std::max(widest, metrics.horizontalAdvance(QString::asprintf(
                                      axis.labelFormat().isEmpty() ? "%g" : axis.labelFormat().toLatin1().constData(),
                                      value)));
    }
    return widest;
}

// How many ticks fit along `length` pixels when each label takes `labelLength`. The
// chart component gives each label the axis' length divided by the number of ticks,
// less its padding, and elides a label that needs more.
int TicksThatFit(double length, double labelLength, int most) {
    // Labels without extent, such as empty ones, set no limit.
    if (labelLength <= 0) {
        return most;
    }
    // With 300 pixels and labels of 60, 300 / 74 gives 4 ticks. At least 2 are kept even where
    // they do not fit, since an axis needs both its ends.
    return std::clamp(static_cast<int>(length / (labelLength + kLabelPadding)), 2, most);
}

// Chooses the ticks again for the plot's real size. Vertical labels are limited by their height,
// horizontal ones by their width.
void RefitAxisTicks(QAbstractAxis& axis, const QRectF& plot) {
    const QFontMetricsF metrics(axis.labelsFont());
    const bool vertical = axis.orientation() == Qt::Vertical;
    const QVariant low = axis.property(kAxisDataLow);
    const QVariant high = axis.property(kAxisDataHigh);
    // Only axes that scale themselves carry these properties.
    const bool automatic = low.isValid() && high.isValid();
    if (auto* dates = qobject_cast<QDateTimeAxis*>(&axis)) {
        // Each break in the format adds a line, so a label of two lines needs twice the height on
        // a vertical axis.
        const double lines = dates->format().count(QStringLiteral("<br>")) + 1;
        const int most = vertical ? TicksThatFit(plot.height(), metrics.height() * lines, kMaxTimeTicks)
                                  : TicksThatFit(plot.width(), TimeLabelWidth(*dates, metrics), kMaxTimeTicks);
        if (automatic) {
            SetRoundTicks(*dates, QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(low.toDouble())),
                          QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(high.toDouble())),
                          axis.property(kAxisOwnFormat).toBool(), most);
        } else {
            // A fixed range stays as it is and only the number of ticks is cut. `most` is never
            // below 2, so the bounds of the clamp are in order.
            dates->setTickCount(std::clamp(dates->tickCount(), 2, most));
        }
    } else if (auto* values = qobject_cast<QValueAxis*>(&axis)) {
        const int most = vertical ? TicksThatFit(plot.height(), metrics.height(), kMaxValueTicks)
                                  : TicksThatFit(plot.width(), ValueLabelWidth(*values, metrics), kMaxValueTicks);
        if (automatic) {
            SetRoundTicks(*values, low.toDouble(), high.toDouble(), most);
        } else {
            values->setTickCount(std::clamp(values->tickCount(), 2, most));
        }
    }
}

// A title longer than its plot's side is drawn smaller, down to a legible size, before
// the chart component elides it.
void FitAxisTitle(QAbstractAxis& axis, const QRectF& plot) {
    if (!axis.isTitleVisible() || axis.titleText().isEmpty()) {
        return;
    }
    // A tenth of the side is left free around the title.
    const double room = (axis.orientation() == Qt::Vertical ? plot.height() : plot.width()) * 0.9;
    QFont font = axis.titleFont();
    // Goes down one pixel at a time and stops at the smallest size even if the title is still too
    // long. It relies on a font sized in pixels, which FitChartToPicture has set.
    while (font.pixelSize() > kSmallestTitlePixels && QFontMetricsF(font).horizontalAdvance(axis.titleText()) > room) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    axis.setTitleFont(font);
}

struct TSharedAxis {
    int pane = 0;
    QAbstractAxis* axis = nullptr;
};

// Plots above each other that share a time axis show it over one range, labelled once:
// the bottom axis under the lowest plot, the top axis over the highest.
void ShareHorizontalAxes(const QList<TChartPane>& panes) {
    // Axes are matched by object name, the template's axis name. The panes come top first, so the
    // first entry of a list is the highest plot and the last the lowest.
    QHash<QString, QList<TSharedAxis>> shared;
    for (int i = 0; i < panes.size(); ++i) {
        for (QAbstractAxis* axis : panes[i].chart->axes(Qt::Horizontal)) {
            shared[axis->objectName()].append({i, axis});
        }
    }
    for (const QList<TSharedAxis>& axes : shared) {
        if (axes.size() < 2) {
            continue;
        }
        // The ends start crossed and stay so if no plot has a kept range, as with a fixed axis;
        // then no range is written below.
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (const TSharedAxis& entry : axes) {
            if (entry.axis->property(kAxisDataLow).isValid()) {
                low = std::min(low, entry.axis->property(kAxisDataLow).toDouble());
                high = std::max(high, entry.axis->property(kAxisDataHigh).toDouble());
            }
        }
        const bool onTop = axes.first().axis->alignment() == Qt::AlignTop;
        const QAbstractAxis* labelled = onTop ? axes.first().axis : axes.last().axis;
        for (const TSharedAxis& entry : axes) {
            if (low <= high && entry.axis->property(kAxisDataLow).isValid()) {
                // This changes just the kept range. The axes themselves follow when RefitAxisTicks
                // reads it, so the sharing has to come before RefitToPlots.
                entry.axis->setProperty(kAxisDataLow, low);
                entry.axis->setProperty(kAxisDataHigh, high);
            }
            if (entry.axis != labelled) {
                entry.axis->setLabelsVisible(false);
                entry.axis->setTitleVisible(false);
            }
        }
    }
}

// The height a legend above or below its plot needs for its entries in rows across
// `width` pixels.
double LegendContentHeight(const QChart& chart, double width) {
    // An estimate that fills rows from left to right. With a line height of 15, labels of 60 and a
    // width of 300, an entry takes 105, two fit in a row, and five entries need 3 rows: 3 * 29 +
    // 14 = 101 pixels.
    const QFontMetricsF metrics(chart.legend()->font());
    const double marker = metrics.height();
    double rowWidth = 0;
    int rows = 0;
    for (QLegendMarker* entry : chart.legend()->markers()) {
        // The markers of the chart's lines are hidden and take no room.
        if (!entry->isVisible()) {
            continue;
        }
        const double entryWidth = marker + metrics.horizontalAdvance(entry->label()) + 2 * marker;
        // The first entry opens a row even if it is wider than the legend.
        if (rows == 0 || rowWidth + entryWidth > width) {
            ++rows;
            rowWidth = 0;
        }
        rowWidth += entryWidth;
    }
    // Each row with the entries' own padding, and the legend's frame.
    return rows == 0 ? 0 : rows * (metrics.height() + 14) + 14;
}

}  // namespace

// Sizes grow with the tighter side of the picture, within 8 to 12 pixels for labels: 400 x 260
// gives 10, and 11 and 13 for the two larger fonts.
TPictureFonts PictureFonts(QSize size) {
    const int labels =
        std::clamp(static_cast<int>(std::lround(std::min(size.width() / 40.0, size.height() / 26.0))), 8, 12);
    return {PixelFont(labels), PixelFont(labels + 1), PixelFont(labels + 3, true)};
}

// Template margins and title fonts are only ever made smaller here, so a small picture is not
// filled by settings meant for a large one. At 400 x 260 the margins are capped at 260 / 40 = 6
// pixels.
void FitChartToPicture(const QList<TChartPane>& panes, QSize size, double footHeight) {
    const TPictureFonts fonts = PictureFonts(size);
    const int marginCap = std::max(2, std::min(size.width(), size.height()) / 40);
    for (int i = 0; i < panes.size(); ++i) {
        QChart* chart = panes[i].chart;
        const QMargins own = chart->margins();
        QMargins margins(std::min(own.left(), marginCap), std::min(own.top(), marginCap),
                         std::min(own.right(), marginCap), std::min(own.bottom(), marginCap));
        if (i == panes.size() - 1) {
            // The room for the foot is added after the cap, which would otherwise cut it away.
            margins.setBottom(margins.bottom() + static_cast<int>(std::ceil(footHeight)));
        }
        chart->setMargins(margins);
        if (chart->layout()) {
            // Drops the layout's own margins, so that the chart's margins set above are what
            // counts.
            chart->layout()->setContentsMargins(0, 0, 0, 0);
        }
        if (!chart->title().isEmpty()) {
            chart->setTitleFont(AtMost(chart->titleFont(), fonts.heading.pixelSize()));
        }
        chart->legend()->setFont(fonts.labels);
        chart->legend()->setContentsMargins(1, 1, 1, 1);
        for (QAbstractAxis* axis : chart->axes()) {
            axis->setLabelsFont(fonts.labels);
            axis->setTitleFont(AtMost(axis->titleFont(), fonts.titles.pixelSize()));
        }
    }
    ShareHorizontalAxes(panes);
}

// Works on the plot areas of the last layout. The caller has to place the charts again afterwards
// for the new ticks and legends to take effect.
void RefitToPlots(const QList<TChartPane>& panes, QSize size) {
    const int marginCap = std::max(2, std::min(size.width(), size.height()) / 40);
    for (const TChartPane& pane : panes) {
        QLegend* legend = pane.chart->legend();
        if (legend->alignment() & (Qt::AlignTop | Qt::AlignBottom)) {
            // In a picture 400 high, a plot over 60 percent may give its legend 400 * 0.6 * 0.25 =
            // 60 pixels.
            const double share = size.height() * (pane.end - pane.start) / 100 * kLegendShare;
            const double needed = LegendContentHeight(*pane.chart, size.width() - 2 * marginCap);
            legend->setMaximumHeight(needed);
            if (needed > share) {
                // Nothing here shows the legend again, so it stays hidden in a later call even if
                // the plot has grown.
                legend->setVisible(false);
            }
        } else {
            legend->setMaximumWidth(size.width() * kLegendShare);
        }
        const QRectF plot = pane.chart->plotArea();
        for (QAbstractAxis* axis : pane.chart->axes()) {
            RefitAxisTicks(*axis, plot);
            FitAxisTitle(*axis, plot);
        }
    }
}

// Gives each chart the height of what surrounds its plot (title, labels, margins) plus a part of
// the remaining height in proportion to its span. At 400 pixels, spans of 60 and 40 with 70 and 50
// around the plots leave 280, so the charts get 70 + 168 = 238 and 50 + 112 = 162.
QList<QRectF> BalancedPaneRects(const QList<TChartPane>& panes, QSize size) {
    QList<QRectF> rects;
    double overhead = 0, spans = 0, gaps = 0;
    for (int i = 0; i < panes.size(); ++i) {
        overhead += panes[i].chart->geometry().height() - panes[i].chart->plotArea().height();
        spans += panes[i].end - panes[i].start;
        gaps += i == 0 ? panes[i].start : panes[i].start - panes[i - 1].end;
    }
    // Negative if the surroundings alone need more than the height; the plots' part then counts as
    // zero below.
    const double plots = size.height() * spans / 100 - overhead;
    double top = size.height() * (panes.isEmpty() ? 0 : panes.first().start) / 100;
    for (int i = 0; i < panes.size(); ++i) {
        if (i > 0) {
            // Free space between two spans is kept: from 40 to 50 percent of 400 pixels, 40 stay
            // empty.
            top += size.height() * (panes[i].start - panes[i - 1].end) / 100;
        }
        const double own = panes[i].chart->geometry().height() - panes[i].chart->plotArea().height();
        const double height = std::max(1.0, own + std::max(0.0, plots) * (panes[i].end - panes[i].start) / spans);
        rects.append(QRectF(0, top, size.width(), height));
        top += height;
    }
    return rects;
}
