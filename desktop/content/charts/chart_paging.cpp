/*
 * Splits a chart into pages by narrowing the horizontal axes. The constructor records the x values
 * of the longest series, and ShowPage turns a page number into an axis range through PageRange.
 */
#include "desktop/content/charts/chart_paging.h"

#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>
#include <algorithm>

#include "datastore/common/date_time.h"

TChartPaging::TChartPaging(const TChartTemplate& chart) : perPage_(chart.PointsPerPage) {
    const TChartSeries* longest = nullptr;
    for (const TChartSeries& series : chart.Series) {
        // Among series of equal length the first one counts.
        if (!longest || series.Points.size() > longest->Points.size()) {
            longest = &series;
        }
    }
    // Leaves the page count at 0, which the other methods take as no paging.
    if (perPage_ < 1 || !longest || longest->Points.isEmpty()) {
        return;
    }
    xs_.reserve(longest->Points.size());
    for (const TChartPoint& point : longest->Points) {
        xs_.append(point.X);
    }
    const TChartAxis* axis = chart.AxisByName(longest->HorizontalAxis);
    dateTime_ = axis && axis->DateTime;
    // Rounds up: 25 points at 10 per page make 3 pages.
    pageCount_ = static_cast<int>((xs_.size() + perPage_ - 1) / perPage_);
}

std::pair<double, double> TChartPaging::PageRange(int page) const {
    if (pageCount_ < 1) {
        return {0, 0};
    }
    page = std::clamp(page, 0, pageCount_ - 1);
    const qsizetype first = static_cast<qsizetype>(page) * perPage_;
    // The last page may be short. With 25 points at 10 per page, page 2 covers the points 20 to
    // 24. The ends serve as the range, so the points are expected in order of x.
    const qsizetype last = std::min<qsizetype>(xs_.size(), first + perPage_) - 1;
    return {xs_[first], xs_[last]};
}

void TChartPaging::ShowPage(const QList<QChart*>& charts, int page) const {
    if (pageCount_ < 1) {
        return;
    }
    auto [from, to] = PageRange(page);
    if (from == to) {
        // A page of one point still gets a range to draw in.
        const double pad = dateTime_ ? 1.0 / 24 : 1;
        from -= pad;
        to += pad;
    }
    for (QChart* chart : charts) {
        for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) {
            if (auto* dates = qobject_cast<QDateTimeAxis*>(axis)) {
                dates->setRange(ToQDateTime(from), ToQDateTime(to));
            } else if (auto* values = qobject_cast<QValueAxis*>(axis)) {
                values->setRange(from, to);
            }
        }
    }
}
