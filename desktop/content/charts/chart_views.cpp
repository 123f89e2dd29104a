#include "desktop/content/charts/chart_views.h"

#include <QVBoxLayout>
#include <QtCharts/QChartView>
#include <algorithm>

#include "reportengine/charts/chart_drawing.h"

QWidget* MakeChartViews(const TChartTemplate& chart, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("shownChart"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const TChartPane& pane : MakeChartPanes(chart)) {
        auto* view = new QChartView(pane.chart, holder);
        view->setRenderHint(QPainter::Antialiasing);
        layout->addWidget(view, std::max(1, static_cast<int>(pane.end - pane.start)));
    }
    return holder;
}
