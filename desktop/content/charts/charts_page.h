#pragma once

#include <QList>
#include <QObject>
#include <memory>

#include "desktop/content/common/page_error_notice.h"
#include "reportengine/charts/chart_template.h"

class QChart;
class QLabel;
class TChartCanvas;
class QWidget;
class TChartPaging;
class TContentGrid;
class TVardelMainForm;

// The Charts page: the charts of the selected location and the focused one drawn for
// the window's period (or its own fixed period) in a chart canvas on ChartPanel (fitted as the chart's pictures are), with the
// chart commands (new, clone, delete into the bin and for good, properties, reordering,
// legend) and the page navigator of charts whose template sets points per page. The
// chart is loaded as chart pictures are (LoadStoredChart): the definition through
// LINKID, its template, queries and series bindings, the chart's own parameters.
class TChartsPage : public QObject {
    Q_OBJECT
public:
    explicit TChartsPage(TVardelMainForm& form);
    ~TChartsPage() override;

    static void Attach(TVardelMainForm& form);

    void LoadCharts();
    void ShowChart();
    // Runs the chart properties dialog for a chart (0: a new one); on OK reloads the
    // list and shows the saved chart.
    void EditChart(int chartId, int locationId);
    // Moves the chart to a location (target > 0) or deletes it for good (target 0,
    // after a question); chartId 0 or less means the focused chart.
    void DeleteChart(int target, int chartId);
    void ChartNewMenuClick();
    void ChartCloneMenuClick();
    void ChartDelMenuClick();
    void ChartPropMenuClick();
    void LegendBoxClick();

    bool ChartShown() const { return shownChart_ != nullptr; }
    // The plots of the shown chart, top first, and the chart as loaded with its points.
    QList<QChart*> Charts() const;
    TChartCanvas* ShownCanvas() const { return shownChart_; }
    const TChartTemplate& ShownTemplate() const { return shown_; }
    // Pages of the shown chart (0 without a navigator) and the one shown.
    int PageCount() const;
    int CurrentPage() const { return page_; }
    void ShowChartPage(int page);
    TContentGrid& Grid() const { return *grid_; }

private:
    // Stores the copy under "Clone of: " and the source's name (cut to the column's
    // length) and returns that name; empty when it could not be stored.
    QString NameCloneOfChart(int source, int copy);
    static constexpr int kChartNameLength = 64;
    void ClearShownChart();
    void BuildNavigator();

    TVardelMainForm& form_;
    TContentGrid* grid_;
    TChartCanvas* shownChart_ = nullptr;
    TChartTemplate shown_;
    std::unique_ptr<TChartPaging> paging_;
    int page_ = 0;
    QLabel* pageLabel_ = nullptr;
    TPageErrorNotice errorNotice_;
};
