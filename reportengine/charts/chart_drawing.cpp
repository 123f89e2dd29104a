/*
 * Turns a chart template into Qt Charts objects and paints them into a picture. DrawChart checks
 * size and thread, LayOutChart builds and arranges the plots in a scene, and the scene is then
 * rendered. MakeChartPanes groups series and lines by the vertical span of their axis, and
 * MakePaneChart makes one QChart of each group. Axes that scale themselves carry their data range
 * as properties, from which the fitting code chooses ticks again once plots have a size. Qt lays
 * charts out through posted events, so these are sent at once wherever a plot is measured next.
 */
#include "reportengine/charts/chart_drawing.h"

#include <QApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QThread>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

#include "datastore/common/date_time.h"
#include "reportengine/charts/axis_ticks.h"
#include "reportengine/charts/chart_fitting.h"

namespace {

// A plot being collected, with its span in percent of the height. The pointers lead into the
// template's own lists, so the template must outlive the pane and its lists must not change
// meanwhile.
struct TPane {
    double start = 0;
    double end = 100;
    QList<const TChartSeries*> series;
    QList<const TChartLine*> lines;
};

// Converts a horizontal value to the unit its Qt axis counts in: milliseconds since the epoch on a
// date axis, the value itself otherwise. Everything placed along a horizontal axis has to pass
// through here, or it would not line up with the series.
double PlotX(const TChartAxis& axis, double x) {
    if (!axis.DateTime) {
        return x;
    }
    // Turning a local day number into a moment looks the time zone up each time, which
    // costs most of the drawing of long series. Points come in order and zones change
    // their offset on the hour, so the moment of the point's hour is kept and the rest
    // of the hour added.
    thread_local double cachedHour = std::numeric_limits<double>::quiet_NaN();
    thread_local double cachedMSecs = 0;
    const double hours = x * 24;
    const double hour = std::floor(hours);
    // NaN equals nothing, so the first call always fills the cache. For x = 45000.77 the hours are
    // 1080018.48: the moment of hour 1080018 is looked up or reused, and 0.48 of an hour, 1728000
    // ms, is added.
    if (hour != cachedHour) {
        cachedMSecs = static_cast<double>(ToQDateTime(hour / 24).toMSecsSinceEpoch());
        cachedHour = hour;
    }
    return cachedMSecs + (hours - hour) * 3600000.0;
}

// Makes the Qt axis for a template axis, not yet added to a chart. An automatic axis leaves
// without a range; MakePaneChart sets it after it has seen the data.
QAbstractAxis* MakeAxis(const TChartAxis& axis, bool horizontal) {
    QAbstractAxis* made;
    // A vertical axis becomes a value axis even if its DateTime is set, because Y values are
    // plotted as they are and not through PlotX.
    if (horizontal && axis.DateTime) {
        auto* dates = new QDateTimeAxis;
        if (!axis.LabelFormat.isEmpty()) {
            dates->setFormat(axis.MultiLineLabels ? ToQtMultiLineDateTimeFormat(axis.LabelFormat)
                                                  : ToQtDateTimeFormat(axis.LabelFormat));
        }
        if (!axis.Automatic) {
            dates->setRange(ToQDateTime(axis.Minimum), ToQDateTime(axis.Maximum));
        }
        made = dates;
    } else {
        auto* values = new QValueAxis;
        if (!axis.Automatic) {
            values->setRange(axis.Minimum, axis.Maximum);
        }
        made = values;
    }
    made->setVisible(axis.Visible);
    made->setTitleText(axis.Title.toHtmlEscaped());  // titles and legends are rich text
    made->setTitleBrush(axis.TitleColor);
    // Without a size or bold in the template, the font that Qt Charts chose stays untouched.
    if (axis.TitleSize > 0 || axis.TitleBold) {
        QFont font = made->titleFont();
        if (axis.TitleSize > 0) {
            font.setPixelSize(axis.TitleSize);
        }
        font.setBold(axis.TitleBold);
        made->setTitleFont(font);
    }
    made->setLinePenColor(axis.Color);
    made->setLabelsColor(axis.Color);
    made->setGridLineVisible(axis.Grid);
    return made;
}

// Builds the Qt series with its points in plot units. `added` receives the object to put into the
// chart, which for an area is the QAreaSeries around the line and otherwise the line itself; the
// caller must add and attach that one, not the returned line.
QXYSeries* MakeSeries(const TChartSeries& series, const TChartAxis& horizontal, QAbstractSeries*& added) {
    QXYSeries* line;
    if (series.Kind == TSeriesKind::Points) {
        auto* scatter = new QScatterSeries;
        scatter->setMarkerSize(6);
        scatter->setBorderColor(series.Color);
        line = scatter;
    } else {
        line = new QLineSeries;
    }
    // Filled in one call: appending point by point redraws the series each time.
    QList<QPointF> points;
    // A bar takes three points, a step two and a plain point one, so the list does not grow while
    // it is filled.
    points.reserve(series.Points.size() * (series.Kind == TSeriesKind::Bar ? 3 : series.Stairs ? 2 : 1));
    double previous = 0;
    bool first = true;
    for (const TChartPoint& point : series.Points) {
        const double x = PlotX(horizontal, point.X);
        // A bar is a stroke from zero up to the value and back, drawn by a single line that runs
        // along zero to the next bar. Points (1,5) and (2,3) become (1,0) (1,5) (1,0) (2,0) (2,3)
        // (2,0).
        if (series.Kind == TSeriesKind::Bar) {
            points.append({x, 0});
            points.append({x, point.Y});
            points.append({x, 0});
            continue;
        }
        // A step holds the previous value up to the new X before it jumps: (1,5) and (2,3) become
        // (1,5) (2,5) (2,3). The first point has no value before it and so gets no corner.
        if (series.Stairs && !first) {
            points.append({x, previous});
        }
        points.append({x, point.Y});
        previous = point.Y;
        first = false;
    }
    line->replace(points);
    QPen pen(series.Color);
    pen.setWidth(std::max(1, series.LineWidth));
    line->setPen(pen);
    line->setColor(series.Color);
    line->setPointLabelsVisible(series.Marks);
    line->setPointLabelsFormat(QStringLiteral("@yPoint"));
    line->setName((series.Title.isEmpty() ? series.Name : series.Title).toHtmlEscaped());
    added = line;
    if (series.Kind == TSeriesKind::Area) {
        // The cast holds because a series of kind Area is never of kind Points, so the line was
        // made as a QLineSeries above.
        auto* area = new QAreaSeries(static_cast<QLineSeries*>(line));
        area->setName(line->name());
        area->setPen(pen);
        area->setBrush(series.Color);
        added = area;
    }
    return line;
}

// Case does not matter; an empty or unknown text puts the legend at the bottom.
Qt::Alignment LegendAlignment(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("top")) return Qt::AlignTop;
    if (lower == QLatin1String("left")) return Qt::AlignLeft;
    if (lower == QLatin1String("right")) return Qt::AlignRight;
    return Qt::AlignBottom;
}

// Builds the QChart of one pane. Axes are made on first use while series and lines are added, and
// automatic ranges are set last, when every point has been seen.
QChart* MakePaneChart(const TChartTemplate& chart, const TPane& pane, bool withTitle) {
    auto* qchart = new QChart;
    qchart->setAnimationOptions(QChart::NoAnimation);
    qchart->setBackgroundBrush(chart.BackgroundColor);
    qchart->setPlotAreaBackgroundBrush(chart.PlotColor);
    qchart->setPlotAreaBackgroundVisible(true);
    qchart->setMargins(QMargins(chart.MarginLeft, chart.MarginTop, chart.MarginRight, chart.MarginBottom));
    if (withTitle) {
        QStringList lines;
        for (const QString& text : {chart.Title, chart.SubTitle}) {
            if (!text.isEmpty()) {
                lines.append(text.toHtmlEscaped());
            }
        }
        qchart->setTitle(lines.join(QStringLiteral("<br>")));
        qchart->setTitleBrush(chart.TitleColor);
    }
    // A pane without series has nothing to list, as the markers of its lines are hidden further
    // down.
    qchart->legend()->setVisible(chart.LegendVisible && !pane.series.isEmpty());
    qchart->legend()->setAlignment(LegendAlignment(chart.LegendAlignment));
    // A fully transparent legend colour means no background and no frame.
    if (chart.LegendColor.alpha() > 0) {
        qchart->legend()->setBackgroundVisible(true);
        qchart->legend()->setBrush(chart.LegendColor);
        qchart->legend()->setPen(QPen(chart.LegendColor.darker(130)));
    }

    std::map<QString, QAbstractAxis*> axes;
    // Returns the axis of that name, making and adding it on the first request, so that series
    // naming the same axis share one scale. `horizontal` counts only on that first request.
    const auto axisFor = [&](const QString& name, bool horizontal) {
        auto found = axes.find(name);
        if (found != axes.end()) {
            return found->second;
        }
        const TChartAxis& model = *chart.AxisByName(name);
        QAbstractAxis* axis = MakeAxis(model, horizontal);
        axis->setObjectName(name);
        Qt::Alignment side = Qt::AlignLeft;
        if (horizontal) {
            // Only the name "top" puts a horizontal axis above the plot. Vertical axes stand on
            // the left unless named "right", or named "custom..." with RightSide set.
            side = name == QLatin1String("top") ? Qt::AlignTop : Qt::AlignBottom;
        } else if (name == QLatin1String("right") || (name.startsWith(QLatin1String("custom")) && model.RightSide)) {
            side = Qt::AlignRight;
        }
        qchart->addAxis(axis, side);
        axes[name] = axis;
        return axis;
    };

    // The data range of each axis in plot units, for the automatic ones.
    std::map<QString, std::pair<double, double>> ranges;
    // The first value of an axis becomes both ends of its range; later ones push the ends apart.
    // An axis without points gets no entry at all.
    const auto widen = [&ranges](const QString& name, double value) {
        auto [it, fresh] = ranges.try_emplace(name, value, value);
        if (!fresh) {
            it->second.first = std::min(it->second.first, value);
            it->second.second = std::max(it->second.second, value);
        }
    };
    // Starting with the ends crossed marks "no points yet": minX stays above maxX until a point or
    // a fixed axis sets them.
    double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
    QString horizontalName = QStringLiteral("bottom");
    for (const TChartSeries* series : pane.series) {
        const TChartAxis& horizontal = *chart.AxisByName(series->HorizontalAxis);
        QAbstractSeries* added = nullptr;
        MakeSeries(*series, horizontal, added);
        // Qt Charts attaches an axis only to a series that is already in the chart, so the series
        // is added first.
        qchart->addSeries(added);
        added->attachAxis(axisFor(series->HorizontalAxis, true));
        added->attachAxis(axisFor(series->VerticalAxis, false));
        // The pane's lines run along the horizontal axis of the last series, or along "bottom" if
        // there is none.
        horizontalName = series->HorizontalAxis;
        for (const TChartPoint& point : series->Points) {
            minX = std::min(minX, PlotX(horizontal, point.X));
            maxX = std::max(maxX, PlotX(horizontal, point.X));
            widen(series->HorizontalAxis, PlotX(horizontal, point.X));
            widen(series->VerticalAxis, point.Y);
            // Bars and areas are drawn from zero, so zero belongs to their range: values of 40 to
            // 60 give 0 to 60. Without it their foot would be cut off.
            if (series->Kind == TSeriesKind::Bar || series->Kind == TSeriesKind::Area) {
                widen(series->VerticalAxis, 0);
            }
        }
    }
    const TChartAxis& horizontal = *chart.AxisByName(horizontalName);
    // On a fixed axis the lines cross its whole range rather than just the stretch with data.
    if (!horizontal.Automatic) {
        minX = PlotX(horizontal, horizontal.Minimum);
        maxX = PlotX(horizontal, horizontal.Maximum);
    }
    for (const TChartLine* line : pane.lines) {
        // With no points and no fixed range there is no width to draw a line across.
        if (!line->Active || minX > maxX) {
            continue;
        }
        auto* across = new QLineSeries;
        // A level line needs two points only. Its value is not passed to `widen`, so the range
        // kept for an axis comes from the series alone.
        across->append(minX, line->Value);
        across->append(maxX, line->Value);
        QPen pen(line->Color);
        pen.setWidth(std::max(1, line->Width));
        across->setPen(pen);
        across->setName(line->Name.toHtmlEscaped());
        qchart->addSeries(across);
        across->attachAxis(axisFor(horizontalName, true));
        across->attachAxis(axisFor(line->Axis, false));
        // The legend makes a marker for each series in the chart, so the line must have been added
        // before its marker can be hidden.
        for (QLegendMarker* marker : qchart->legend()->markers(across)) {
            marker->setVisible(false);
        }
    }
    for (const auto& [name, range] : ranges) {
        // An axis with a fixed range must not get the properties below: their presence is what
        // tells RefitAxisTicks that it may change the range.
        if (!chart.AxisByName(name)->Automatic || !axes.count(name)) {
            continue;
        }
        QAbstractAxis* axis = axes[name];
        // The data's range, for ticks chosen again once the plot's size is known.
        axis->setProperty(kAxisDataLow, range.first);
        axis->setProperty(kAxisDataHigh, range.second);
        axis->setProperty(kAxisOwnFormat, !chart.AxisByName(name)->LabelFormat.isEmpty());
        // These ticks use the default limits, as the plot has no size yet. They give the first
        // layout labels to measure; RefitAxisTicks then chooses again.
        if (auto* dates = qobject_cast<QDateTimeAxis*>(axis)) {
            SetRoundTicks(*dates, QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(range.first)),
                          QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(range.second)),
                          !chart.AxisByName(name)->LabelFormat.isEmpty());
        } else if (auto* values = qobject_cast<QValueAxis*>(axis)) {
            SetRoundTicks(*values, range.first, range.second);
        }
    }
    if (axes.empty()) {
        // An empty chart still shows its frame of axes.
        axisFor(QStringLiteral("bottom"), true);
        axisFor(QStringLiteral("left"), false);
    }
    return qchart;
}

// Spans that overlap (an axis over 1 to 100 % beside one over 1 to 99 %) share one plot
// over both: plots of their own would lie on top of each other and hide the series
// below. Spans that only touch stay apart. `panes` is sorted by start.
void MergeOverlappingPanes(QList<TPane>& panes) {
    QList<TPane> merged;
    for (TPane& pane : panes) {
        // As the panes are sorted by start, comparing with the last merged one is enough. Spans 0
        // to 50 and 50 to 100 stay two plots because the test is strict.
        if (!merged.isEmpty() && pane.start < merged.last().end) {
            TPane& into = merged.last();
            into.end = std::max(into.end, pane.end);
            into.series += pane.series;
            into.lines += pane.lines;
            continue;
        }
        merged.append(std::move(pane));
    }
    // The chart's drawing order within a plot (series and lines are kept in one list each).
    for (TPane& pane : merged) {
        // The pointers lead into one list, so the order of addresses is the order in the template.
        // std::less is used because it orders pointers in every case.
        std::sort(pane.series.begin(), pane.series.end(), std::less<const TChartSeries*>());
        std::sort(pane.lines.begin(), pane.lines.end(), std::less<const TChartLine*>());
    }
    panes = std::move(merged);
}

}  // namespace

// Reads the format from left to right, taking quoted text, then the letter m, then the tokens of
// the table, and last any other character. Letters match in either case.
QString ToQtDateTimeFormat(const QString& format) {
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QString rest = format.mid(i).toLower();
        const QChar c = format[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Text with no closing quote runs to the end of the format. Quotes inside the text are
            // doubled, as Qt requires.
            const qsizetype close = format.indexOf(c, i + 1);
            const QString text = format.mid(i + 1, close < 0 ? -1 : close - i - 1);
            out += QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\'');
            i = close < 0 ? format.size() : close + 1;
            continue;
        }
        struct Token {
            const char* from;
            const char* to;
        };
        // The first match wins, so longer runs must stand before shorter ones, or "dddd" would be
        // read as four times "d". Minutes are written "nn" here and "mm" in Qt, where months take
        // the capital M.
        static const Token tokens[] = {{"yyyy", "yyyy"}, {"yy", "yy"},   {"mmmm", "MMMM"}, {"mmm", "MMM"},
                                       {"dddd", "dddd"}, {"ddd", "ddd"}, {"dd", "dd"},     {"d", "d"},
                                       {"hh", "hh"},     {"h", "h"},     {"nn", "mm"},     {"n", "m"},
                                       {"ss", "ss"},     {"s", "s"},     {"zzz", "zzz"}};
        bool matched = false;
        if (rest.startsWith(QLatin1String("mm")) || rest.startsWith(QLatin1Char('m'))) {
            const bool two = rest.startsWith(QLatin1String("mm")) && !rest.startsWith(QLatin1String("mmm"));
            // One or two m's are minutes if the last token before them was an hour, and the month
            // otherwise: "hh:mm" stays "hh:mm", while "dd.mm.yyyy" becomes "dd.MM.yyyy". Three or
            // more are a month name and go on to the table.
            if (!rest.startsWith(QLatin1String("mmm"))) {
                out += afterHour ? QLatin1String(two ? "mm" : "m") : QLatin1String(two ? "MM" : "M");
                afterHour = false;
                i += two ? 2 : 1;
                continue;
            }
        }
        for (const Token& token : tokens) {
            if (rest.startsWith(QLatin1String(token.from))) {
                out += QLatin1String(token.to);
                // Separators and quoted text leave this as it is, so the colon in "hh:mm" does not
                // break the link between hour and minutes.
                afterHour = token.from[0] == 'h';
                i += static_cast<qsizetype>(std::strlen(token.from));
                matched = true;
                break;
            }
        }
        if (!matched) {
            // Qt could read a bare letter as part of the format, so it is quoted: "yyyy-mm-ddThh"
            // becomes "yyyy-MM-dd'T'hh".
            out += c.isLetter() ? QStringLiteral("'%1'").arg(c) : QString(c);
            ++i;
        }
    }
    return out;
}

QString ToQtMultiLineDateTimeFormat(const QString& format) {
    // The parts between blanks outside quotes, each converted on its own.
    QStringList parts{QString()};
    QChar quote;
    for (const QChar c : format) {
        if (quote.isNull() && c == QLatin1Char(' ')) {
            parts.append(QString());
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Only the character that opened a quote closes it; the other kind inside is plain
            // text.
            quote = quote.isNull() ? c : quote == c ? QChar() : quote;
        }
        parts.last() += c;
    }
    // Axis labels are rich text: the break is a "<br>" in quotes. Two quoted texts side by
    // side would read as a quote character, so a break joins the quoted text next to it.
    const QChar mark = QLatin1Char('\'');
    QString out = ToQtDateTimeFormat(parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString next = ToQtDateTimeFormat(parts[i]);
        if (out.endsWith(mark)) {
            out.chop(1);
        } else {
            out += mark;
        }
        out += QStringLiteral("<br>");
        out += next.startsWith(mark) ? next.mid(1) : mark + next;
    }
    return out;
}

// Groups by the vertical axis each series or line names, then sorts, merges and builds. The list
// returned has at least one pane, even for an empty template.
QList<TChartPane> MakeChartPanes(const TChartTemplate& chart) {
    // One plot per distinct vertical span of the axes in use.
    QList<TPane> panes;
    // Finds or adds the pane of an axis' span; an unknown axis gets the full height. The reference
    // is good only until the next pane is appended, so callers use it at once.
    const auto paneOf = [&](const QString& axisName) -> TPane& {
        const TChartAxis* axis = chart.AxisByName(axisName);
        const double start = axis ? std::clamp(axis->StartPosition, 0.0, 100.0) : 0;
        // The end is held at or above the start: 60 to 40 becomes 60 to 60, not a negative height.
        const double end = axis ? std::clamp(axis->EndPosition, start, 100.0) : 100;
        for (TPane& pane : panes) {
            if (pane.start == start && pane.end == end) {
                return pane;
            }
        }
        panes.append({start, end, {}, {}});
        return panes.last();
    };
    for (const TChartSeries& series : chart.Series) {
        paneOf(series.VerticalAxis).series.append(&series);
    }
    for (const TChartLine& line : chart.Lines) {
        paneOf(line.Axis).lines.append(&line);
    }
    if (panes.isEmpty()) {
        panes.append(TPane());
    }
    // The merge below relies on this order, and it puts the topmost plot first, where the title
    // goes.
    std::sort(panes.begin(), panes.end(), [](const TPane& a, const TPane& b) { return a.start < b.start; });
    MergeOverlappingPanes(panes);

    QList<TChartPane> made;
    for (int i = 0; i < panes.size(); ++i) {
        // A plot on its own takes the whole height whatever its axis says: a single span of 20 to
        // 80 is returned as 0 to 100.
        const bool whole = panes.size() == 1;
        made.append({MakePaneChart(chart, panes[i], i == 0), whole ? 0 : panes[i].start, whole ? 100 : panes[i].end});
    }
    return made;
}

// Takes the innermost edges, the largest left and the smallest right: plots from 40 to 590 and
// from 55 to 580 both become 55 to 580. Each label column still has its room that way.
void AlignPlotAreas(const QList<TChartPane>& panes) {
    if (panes.size() < 2) {
        return;
    }
    double left = 0;
    double right = std::numeric_limits<double>::max();
    for (const TChartPane& pane : panes) {
        left = std::max(left, pane.chart->plotArea().left());
        right = std::min(right, pane.chart->plotArea().right());
    }
    // The plots have no common width, so each keeps its own area.
    if (right <= left) {
        return;
    }
    for (const TChartPane& pane : panes) {
        QRectF area = pane.chart->plotArea();
        area.setLeft(left);
        area.setRight(right);
        // An area set by hand no longer follows the chart's layout, which is why LayOutChart does
        // this after its last placing.
        pane.chart->setPlotArea(area);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Layout and fitting depend on each other: ticks depend on the plot's size, and the plot's size on
// the labels. So the charts are placed, measured, refitted and placed again, in this order.
QList<TChartPane> LayOutChart(const TChartTemplate& chart, int width, int height, QGraphicsScene& scene) {
    const QList<TChartPane> panes = MakeChartPanes(chart);
    scene.setSceneRect(0, 0, width, height);
    const auto place = [&](const QList<QRectF>& rects) {
        for (int i = 0; i < panes.size(); ++i) {
            panes[i].chart->setGeometry(rects[i]);
            if (panes[i].chart->layout()) {
                panes[i].chart->layout()->invalidate();  // new ticks may need wider labels
            }
        }
        // Without this the layout would wait for the event loop, and the plot areas read next
        // would be those from before.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    QList<QRectF> shares;
    for (const TChartPane& pane : panes) {
        // In a picture 400 high, a span of 0 to 60 percent gets the pixels 0 to 240.
        const double top = height * pane.start / 100;
        const double bottom = height * pane.end / 100;
        shares.append(QRectF(0, top, width, std::max(1.0, bottom - top)));
    }
    for (const TChartPane& pane : panes) {
        scene.addItem(pane.chart);
    }
    double footHeight = 0;
    if (!chart.Foot.isEmpty()) {
        // The foot is centred 2 pixels above the lower edge and in front of the charts. Its height
        // is handed to FitChartToPicture, which keeps that much free under the lowest plot.
        auto* foot = scene.addSimpleText(chart.Foot);
        foot->setBrush(chart.TitleColor);
        foot->setFont(PictureFonts(QSize(width, height)).labels);
        const QRectF box = foot->boundingRect();
        foot->setPos((width - box.width()) / 2, height - box.height() - 2);
        foot->setZValue(10);
        footHeight = box.height() + 2;
    }
    // Fonts and margins must be settled before the first placing, since the plot areas measured
    // after it depend on them.
    FitChartToPicture(panes, QSize(width, height), footHeight);
    place(shares);
    RefitToPlots(panes, QSize(width, height));
    place(shares);
    if (panes.size() > 1) {
        // Balancing needs charts already laid out, as it measures what surrounds each plot. The
        // refit can change that, so the heights are worked out a second time.
        place(BalancedPaneRects(panes, QSize(width, height)));
        RefitToPlots(panes, QSize(width, height));
        place(BalancedPaneRects(panes, QSize(width, height)));
    }
    AlignPlotAreas(panes);
    return panes;
}

QImage DrawChart(const TChartTemplate& chart, int width, int height, QString& error) {
    if (width < 1 || height < 1 || width > kMaxChartPixels || height > kMaxChartPixels) {
        error = QStringLiteral("A chart of %1 x %2 pixels cannot be drawn").arg(width).arg(height);
        return QImage();
    }
    // With no application object the cast yields null and the test ends there, before its thread
    // is asked for.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        error = QStringLiteral("Charts are drawn only on the main thread of a program with a QApplication");
        return QImage();
    }
    // The scene owns the charts and deletes them on return; only the image leaves this function.
    QGraphicsScene scene;
    LayOutChart(chart, width, height, scene);
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the plots need not cover the whole picture.
    image.fill(chart.BackgroundColor);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    // The painter has to release the image before it is handed back.
    painter.end();
    return image;
}
