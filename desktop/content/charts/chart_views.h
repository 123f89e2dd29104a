#pragma once

#include <QGraphicsView>
#include <QList>
#include <QPair>
#include <QSet>
#include <functional>
#include <memory>

#include "reportengine/charts/chart_template.h"

class QChart;
class QGraphicsScene;

// A chart shown on screen, laid out and fitted exactly as a chart picture of the view's
// size is (fonts, margins, ticks per plot length, legend bound, plots above each other
// sharing one plot width), and laid out again after the view changes size, so that the
// screen is as readable as the picture. Main thread only.
class TChartCanvas : public QGraphicsView {
    Q_OBJECT
public:
    TChartCanvas(const TChartTemplate& chart, QWidget* parent);
    ~TChartCanvas() override;

    // The plots, top first, as laid out at the current size.
    QList<QChart*> Charts() const;
    // Legends hidden (false) or as the template and the fitting give them (true).
    void SetLegendsShown(bool shown);
    // Called after each layout, e.g. to narrow the axes to a page.
    void SetAfterLayout(std::function<void(const QList<QChart*>&)> afterLayout);
    // Lays the chart out again at the view's size.
    void Relayout();

protected:
    bool event(QEvent* event) override;

private:
    void ToggleSeriesFromLegend();

    TChartTemplate chart_;
    bool legendVisible_;
    std::unique_ptr<QGraphicsScene> scene_;
    QList<QChart*> charts_;
    QSize laidOutSize_;
    bool relayoutPosted_ = false;
    // Series hidden by a click on their legend entry: (plot, series) indexes, kept over
    // layouts.
    QSet<QPair<int, int>> hiddenSeries_;
    std::function<void(const QList<QChart*>&)> afterLayout_;
};

// The chart in a new canvas of `parent` (object name "shownChart").
TChartCanvas* MakeChartViews(const TChartTemplate& chart, QWidget* parent);
