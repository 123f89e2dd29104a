#pragma once

// What a chart picture of a given size lets a reader see: the texts the chart component
// elided and the height of its smallest plot. The picture goes to build/screenshots/.
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QList>
#include <QStringList>
#include <QtCharts/QChart>
#include <algorithm>
#include <limits>

#include "reportengine/charts/chart_drawing.h"

namespace qorv::testing {

struct TChartReadability {
    QStringList elided;  // visible texts the chart component cut short
    double smallestPlotHeight = std::numeric_limits<double>::max();
    int shownTexts = 0;
};

// The texts and plots of charts laid out in a scene (a picture's or a view's).
inline TChartReadability ReadabilityOfScene(const QGraphicsScene& scene, const QList<QChart*>& charts) {
    TChartReadability result;
    for (const QChart* chart : charts) {
        result.smallestPlotHeight = std::min(result.smallestPlotHeight, chart->plotArea().height());
    }
    for (QGraphicsItem* item : scene.items()) {
        const auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (!text || !text->isVisible() || text->toPlainText().isEmpty()) {
            continue;
        }
        ++result.shownTexts;
        if (text->toPlainText().contains(QStringLiteral("...")) || text->toPlainText().contains(QChar(0x2026))) {
            result.elided.append(text->toPlainText());
        }
    }
    return result;
}

inline TChartReadability ReadabilityOf(const TChartTemplate& chart, int width, int height,
                                       const QString& screenshot) {
    QGraphicsScene scene;
    QList<QChart*> charts;
    for (const TChartPane& pane : LayOutChart(chart, width, height, scene)) {
        charts.append(pane.chart);
    }
    const TChartReadability result = ReadabilityOfScene(scene, charts);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(chart.BackgroundColor);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    painter.end();
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    image.save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + screenshot + QStringLiteral("_%1x%2.png").arg(width).arg(height));
    return result;
}

}  // namespace qorv::testing
