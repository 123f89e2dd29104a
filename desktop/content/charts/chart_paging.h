#pragma once

#include <QList>
#include <utility>

#include "reportengine/charts/chart_template.h"

class QChart;

// The pages of a chart whose template sets points per page: page n shows the points n x
// PointsPerPage to (n + 1) x PointsPerPage - 1 of the longest series, by narrowing the
// horizontal axes to their x range.
class TChartPaging {
public:
    explicit TChartPaging(const TChartTemplate& chart);

    // 0 when the template sets no points per page or has no points.
    int PageCount() const { return pageCount_; }
    // The x range (the template's x values) of page `page` (from 0, clamped).
    std::pair<double, double> PageRange(int page) const;
    // Narrows the horizontal axes of the charts to the page.
    void ShowPage(const QList<QChart*>& charts, int page) const;

private:
    QList<double> xs_;  // the x values of the longest series
    bool dateTime_ = false;
    int perPage_ = 0;
    int pageCount_ = 0;
};
