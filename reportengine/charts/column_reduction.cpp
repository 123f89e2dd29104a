#include "reportengine/charts/column_reduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

TColumnReducer::TColumnReducer(int pixelWidth, double from, double to)
    : columns_(std::max(1, pixelWidth) * kColumnsPerPixel), from_(from), to_(to) {}

void TColumnReducer::Add(const TChartPoint& point) {
    const TKept kept{read_++, point};
    if (reducing_) {
        Reduce(kept);
        if (kept_.size() > 4LL * kKeptWholePoints * columns_) Widen();
        return;
    }
    kept_.append(kept);
    if (kept_.size() > static_cast<qsizetype>(kKeptWholePoints) * columns_) StartColumns();
}

QList<TChartPoint> TColumnReducer::Take() {
    CloseRun();
    QList<TChartPoint> points;
    points.reserve(kept_.size());
    for (const TKept& kept : kept_) points.append(kept.point);
    kept_.clear();
    read_ = 0;
    reducing_ = false;
    return points;
}

// From here on the points are reduced: the columns span the expected range, or the
// range of the points held when none is expected, and the points held go through them.
void TColumnReducer::StartColumns() {
    double low = from_, high = to_;
    if (!(high > low)) {
        low = std::numeric_limits<double>::max();
        high = std::numeric_limits<double>::lowest();
        for (const TKept& kept : kept_) {
            if (std::isfinite(kept.point.X)) {
                low = std::min(low, kept.point.X);
                high = std::max(high, kept.point.X);
            }
        }
    }
    origin_ = std::isfinite(low) ? low : 0;
    width_ = high > low ? (high - low) / columns_ : 0;
    if (!std::isfinite(width_)) width_ = 0;
    reducing_ = true;
    const QList<TKept> held = std::exchange(kept_, {});
    for (const TKept& kept : held) Reduce(kept);
}

// Points of one x value alone (a zero-width range) share a column only with their equals.
double TColumnReducer::ColumnOf(double x) const {
    return width_ > 0 ? std::floor((x - origin_) / width_) : x;
}

void TColumnReducer::Reduce(const TKept& kept) {
    if (!std::isfinite(kept.point.X)) return;  // no place in a picture
    const double column = ColumnOf(kept.point.X);
    if (runOpen_ && column == run_.column) {
        run_.last = kept;
        if (kept.point.Y < run_.lowest.point.Y) run_.lowest = kept;
        if (kept.point.Y > run_.highest.point.Y) run_.highest = kept;
        return;
    }
    CloseRun();
    run_ = {column, kept, kept, kept, kept};
    runOpen_ = true;
}

void TColumnReducer::CloseRun() {
    if (!runOpen_) return;
    runOpen_ = false;
    std::array<TKept, 4> four{run_.first, run_.lowest, run_.highest, run_.last};
    std::sort(four.begin(), four.end(), [](const TKept& a, const TKept& b) { return a.order < b.order; });
    for (std::size_t i = 0; i < four.size(); ++i) {
        if (i == 0 || four[i].order != four[i - 1].order) kept_.append(four[i]);
    }
}

// Columns twice as wide, with the same origin, so each holds two of the narrower ones
// whole: reducing the kept points again keeps what the wider columns keep of all points.
void TColumnReducer::Widen() {
    CloseRun();
    width_ = width_ > 0 ? width_ * 2 : 0;
    if (width_ == 0) {
        // Columns of single x values cannot widen: take the range of the kept points.
        reducing_ = false;
        from_ = to_ = 0;
        StartColumns();
        return;
    }
    const QList<TKept> held = std::exchange(kept_, {});
    for (const TKept& kept : held) Reduce(kept);
}
