/*
 * Shows a chart template as live plots in a graphics view. Relayout builds all plots anew for the
 * present size, so whatever must outlast a layout is kept in the canvas: the legend setting, the
 * series hidden by clicks, and a callback that reapplies outside changes such as a page range.
 * Size changes reach it through event, which gathers them into one later call.
 */
#include "desktop/content/charts/chart_views.h"

#include <QGraphicsScene>
#include <QEvent>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>

#include "reportengine/charts/chart_drawing.h"

TChartCanvas::TChartCanvas(const TChartTemplate& chart, QWidget* parent)
    : QGraphicsView(parent), chart_(chart), legendVisible_(chart.LegendVisible),
      scene_(std::make_unique<QGraphicsScene>()) {
    setObjectName(QStringLiteral("shownChart"));
    setScene(scene_.get());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing);
    setBackgroundBrush(chart_.BackgroundColor);
    setMinimumSize(1, 1);
    Relayout();
}

TChartCanvas::~TChartCanvas() {
    // The plots go with the scene, before the view that shows it.
    setScene(nullptr);
}

QList<QChart*> TChartCanvas::Charts() const {
    return charts_;
}

void TChartCanvas::SetLegendsShown(bool shown) {
    // Can hide legends or bring them back, but not show one that the template has turned off.
    const bool visible = shown && legendVisible_;
    if (chart_.LegendVisible != visible) {
        chart_.LegendVisible = visible;
        Relayout();
    }
}

void TChartCanvas::SetAfterLayout(std::function<void(const QList<QChart*>&)> afterLayout) {
    afterLayout_ = std::move(afterLayout);
    // The constructor has already laid out the plots, so a new callback is run on them at once. An
    // empty function removes the callback.
    if (afterLayout_) {
        afterLayout_(charts_);
    }
}

void TChartCanvas::Relayout() {
    const QSize size = viewport()->size().expandedTo(QSize(1, 1)).boundedTo(QSize(kMaxChartPixels, kMaxChartPixels));
    // Keeps the true size, not the limited one, because event compares it with the viewport to
    // tell whether a new layout is due.
    laidOutSize_ = viewport()->size();
    // Clearing the scene deletes the plots, so the list of pointers to them must be emptied with
    // it.
    scene_->clear();
    charts_.clear();
    for (const TChartPane& pane : LayOutChart(chart_, size.width(), size.height(), *scene_)) {
        charts_.append(pane.chart);
    }
    setSceneRect(0, 0, size.width(), size.height());
    if (chart_.LegendCheckBoxes) {
        ToggleSeriesFromLegend();
    }
    if (afterLayout_) {
        afterLayout_(charts_);
    }
}

bool TChartCanvas::event(QEvent* event) {
    const bool handled = QGraphicsView::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        // Laid out again once the resizing is over: a size given while a layout runs
        // (or while the view is not shown yet) reaches no resize handler.
        if (!relayoutPosted_) {
            relayoutPosted_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    relayoutPosted_ = false;
                    // Showing the view again at the same size costs no new layout.
                    if (viewport()->size() != laidOutSize_) {
                        Relayout();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return handled;
}

// A click on a legend entry hides its series or shows it again; the entry stays, dimmed
// while its series is hidden, so that it can be clicked back.
void TChartCanvas::ToggleSeriesFromLegend() {
    const auto show = [](QLegendMarker* marker, bool visible) {
        marker->series()->setVisible(visible);
        // Hiding a series hides its legend entry too, so the entry has to be made visible again
        // afterwards.
        marker->setVisible(true);
        QColor label = marker->labelBrush().color();
        label.setAlphaF(visible ? 1.0 : 0.4);
        marker->setLabelBrush(label);
    };
    for (int plot = 0; plot < charts_.size(); ++plot) {
        QChart* chart = charts_[plot];
        for (QLegendMarker* marker : chart->legend()->markers()) {
            // Plot and series numbers identify a series across layouts, where pointers would not,
            // as each layout creates new objects. This counts on the layout keeping their order.
            const QPair<int, int> key(plot, static_cast<int>(chart->series().indexOf(marker->series())));
            if (hiddenSeries_.contains(key)) {
                show(marker, false);
            }
            // With the marker as context the connection ends when the marker is deleted, so no
            // handler from an earlier layout remains.
            QObject::connect(marker, &QLegendMarker::clicked, marker, [this, marker, key, show] {
                const bool visible = !marker->series()->isVisible();
                show(marker, visible);
                if (visible) {
                    hiddenSeries_.remove(key);
                } else {
                    hiddenSeries_.insert(key);
                }
            });
        }
    }
}

TChartCanvas* MakeChartViews(const TChartTemplate& chart, QWidget* parent) {
    return new TChartCanvas(chart, parent);
}
