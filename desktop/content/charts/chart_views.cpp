#include "desktop/content/charts/chart_views.h"

#include <QVBoxLayout>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <algorithm>

#include "reportengine/charts/chart_drawing.h"

namespace {

// A click on a legend entry hides its series or shows it again; the entry stays, dimmed
// while its series is hidden, so that it can be clicked back.
void ToggleSeriesFromLegend(QChart& chart) {
    for (QLegendMarker* marker : chart.legend()->markers()) {
        QObject::connect(marker, &QLegendMarker::clicked, marker, [marker] {
            QAbstractSeries* series = marker->series();
            series->setVisible(!series->isVisible());
            marker->setVisible(true);
            QColor label = marker->labelBrush().color();
            label.setAlphaF(series->isVisible() ? 1.0 : 0.4);
            marker->setLabelBrush(label);
        });
    }
}

}  // namespace

QWidget* MakeChartViews(const TChartTemplate& chart, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("shownChart"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const TChartPane& pane : MakeChartPanes(chart)) {
        if (chart.LegendCheckBoxes) {
            ToggleSeriesFromLegend(*pane.chart);
        }
        auto* view = new QChartView(pane.chart, holder);
        view->setRenderHint(QPainter::Antialiasing);
        layout->addWidget(view, std::max(1, static_cast<int>(pane.end - pane.start)));
    }
    return holder;
}
