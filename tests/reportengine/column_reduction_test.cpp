/*
 * Checks that a long series can be thinned to a few points for each narrow column of the picture
 * without a visible change. The tests make a repeatable noisy series, pass it point by point
 * through the reducer and compare the result with the whole series. First come the exact rules:
 * short series stay untouched, and each column keeps its first, lowest, highest and last point.
 * Then come hostile orders and x values, where the size limit and the extremes must still hold.
 * The last test draws both series and counts the pixels that differ.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>
#include <map>
#include <random>

#include "reportengine/charts/chart_drawing.h"
#include "reportengine/charts/column_reduction.h"

namespace qorv::testing {
namespace {

// A noisy, drifting measurement with a few spikes, at even steps over [0, 1).
QList<TChartPoint> NoisyColumnSeries(int count, unsigned seed = 7) {
    // A fixed seed gives the same points on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 1);
    QList<TChartPoint> points;
    for (int i = 0; i < count; ++i) {
        const double x = static_cast<double>(i) / count;
        double y = 20 * std::sin(6 * x) + noise(random);
        // The first point is a spike as well, as 0 is divisible by 9973; 200000 points hold 21
        // spikes, the last at index 199460.
        if (i % 9973 == 0) y += 15;  // a spike now and then
        points.append({x, y});
    }
    return points;
}

// Feeds the points in the order given. Equal ends, such as 0 and 0, stand for an unknown range,
// which the reducer then learns from the points.
QList<TChartPoint> ReducedByColumns(const QList<TChartPoint>& points, int pixelWidth, double from, double to) {
    TColumnReducer reducer(pixelWidth, from, to);
    for (const TChartPoint& point : points) reducer.Add(point);
    return reducer.Take();
}

TEST(ColumnReductionTest, ShortSeriesIsKeptWholeInItsOrder) {
    const int width = 50;
    // Exactly the largest count that is kept whole, so a limit that is off by one shows up. The
    // swap below also needs more than 400 points, which at 50 pixels means that the two constants
    // multiply to at least 9.
    const int whole = width * TColumnReducer::kColumnsPerPixel * TColumnReducer::kKeptWholePoints;
    QList<TChartPoint> points = NoisyColumnSeries(whole);
    std::swap(points[3], points[400]);  // out of order too
    EXPECT_EQ(ReducedByColumns(points, width, 0, 1), points);
    EXPECT_EQ(ReducedByColumns(points, width, 0, 0), points);
    EXPECT_TRUE(ReducedByColumns({}, width, 0, 1).isEmpty());
}

TEST(ColumnReductionTest, EveryColumnKeepsItsFirstLowestHighestAndLastPoint) {
    const int width = 100;
    const int columns = width * TColumnReducer::kColumnsPerPixel;
    const QList<TChartPoint> points = NoisyColumnSeries(200000);
    struct Column {
        TChartPoint first, last, lowest, highest;
    };
    // Sorts a series into columns independently of the reducer. Both must agree on the edges,
    // because a point placed on the other side of one would change what two columns hold.
    const auto byColumn = [&](const QList<TChartPoint>& series) {
        std::map<int, Column> made;
        for (const TChartPoint& p : series) {
            // With 200 columns each is 0.005 wide, so an x of 0.503 gives 100.6 and falls in
            // column 100.
            const int column = static_cast<int>(std::floor(p.X / (1.0 / columns)));
            // The first point of a column stands for all four values; later points replace the
            // last one each time and the extremes only when strictly beyond them.
            auto [it, fresh] = made.try_emplace(column, Column{p, p, p, p});
            Column& c = it->second;
            c.last = p;
            if (p.Y < c.lowest.Y) c.lowest = p;
            if (p.Y > c.highest.Y) c.highest = p;
        }
        return made;
    };
    // With the range given, and learnt from the first points.
    for (const auto& [from, to] : {std::pair{0.0, 1.0}, std::pair{0.0, 0.0}}) {
        const QList<TChartPoint> kept = ReducedByColumns(points, width, from, to);
        // Learnt from the first points, the columns start narrower and widen as the
        // points go on.
        EXPECT_LE(kept.size(), (to > from ? 1 : 4) * TColumnReducer::kKeptWholePoints * columns);
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(),
                                   [](const TChartPoint& a, const TChartPoint& b) { return a.X < b.X; }));
        // With a learnt range the column edges are not known here, so only the size, the order and
        // the two ends can be checked.
        if (to > from) {
            const auto whole = byColumn(points);
            const auto reduced = byColumn(kept);
            ASSERT_EQ(reduced.size(), whole.size());
            for (const auto& [column, c] : whole) {
                const Column& r = reduced.at(column);
                EXPECT_EQ(r.first, c.first) << column;
                EXPECT_EQ(r.last, c.last) << column;
                // Only the heights are compared, since of several equally low or high points
                // either may be the one kept.
                EXPECT_EQ(r.lowest.Y, c.lowest.Y) << column;
                EXPECT_EQ(r.highest.Y, c.highest.Y) << column;
            }
        }
        EXPECT_EQ(kept.first(), points.first());
        EXPECT_EQ(kept.last(), points.last());
    }
}

TEST(ColumnReductionTest, UnsortedOrFarSpreadPointsStayBoundedAndKeepTheExtremes) {
    const int width = 40;
    const int columns = width * TColumnReducer::kColumnsPerPixel;
    const QList<TChartPoint> points = NoisyColumnSeries(100000, 11);
    QList<TChartPoint> shuffled = points;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    QList<TChartPoint> spread = points;
    // Even indexes go left and odd ones far right: 2 becomes -2, 3 becomes 3000 and 99999 becomes
    // 99999000, all for a given range of 0 to 1.
    for (int i = 0; i < spread.size(); ++i) spread[i].X = i % 2 ? i * 1e3 : -i;  // far outside the range given
    QList<TChartPoint> broken = points;  // x values no picture can place
    // Every third point is spoilt, in turn with NaN and minus infinity: index 0 gets NaN, 3 minus
    // infinity, 6 NaN. The very first point is among them, so the range cannot simply be learnt
    // from it.
    for (int i = 0; i < broken.size(); i += 3) broken[i].X = i % 2 ? -INFINITY : NAN;
    const QList<TChartPoint> placed = ReducedByColumns(broken, width, 0, 0);
    EXPECT_LE(placed.size(), 4 * TColumnReducer::kKeptWholePoints * columns);
    EXPECT_TRUE(std::all_of(placed.begin(), placed.end(), [](const TChartPoint& p) { return std::isfinite(p.X); }));
    for (const QList<TChartPoint>* series : {&shuffled, &spread}) {
        const QList<TChartPoint> kept = ReducedByColumns(*series, width, 0, 1);
        // The limit is looser than above because the points do not keep to the order or the range
        // the columns were laid out for.
        EXPECT_LE(kept.size(), 16 * TColumnReducer::kKeptWholePoints * columns);
        const auto [low, high] = std::minmax_element(series->begin(), series->end(),
                                                     [](const TChartPoint& a, const TChartPoint& b) { return a.Y < b.Y; });
        EXPECT_TRUE(kept.contains(*low) && kept.contains(*high));
        // First and last mean the order in which the points were added, not the smallest and
        // largest x.
        EXPECT_EQ(kept.first(), series->first());
        EXPECT_EQ(kept.last(), series->last());
    }
}

// The share of pixels of two pictures that differ visibly.
double DifferingPixelShare(const QImage& a, const QImage& b) {
    // Both pictures must have the same size and at least one pixel, as the second is read at the
    // places of the first and the count is divided by the area.
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The differences of the three channels are added up: 32 in each makes 96 and is let
            // pass, 33 in each makes 99 and counts.
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 96) {
                ++differing;
            }
        }
    }
    return static_cast<double>(differing) / (a.width() * a.height());
}

TEST(ColumnReductionTest, ReducedSeriesDrawTheSamePicture) {
    const int width = 500, height = 300;
    const QList<TChartPoint> points = NoisyColumnSeries(60000);
    for (const TSeriesKind kind : {TSeriesKind::Line, TSeriesKind::Area, TSeriesKind::Bar}) {
        for (const bool stairs : {false, true}) {
            // Stairs are tried with lines only, which leaves four pictures to compare: line,
            // stepped line, area and bar.
            if (stairs && kind != TSeriesKind::Line) continue;
            TChartTemplate whole;
            whole.LegendVisible = false;
            TChartSeries series;
            series.Kind = kind;
            series.Stairs = stairs;
            series.Points = points;
            whole.Series.append(series);
            TChartTemplate reduced = whole;
            reduced.Series[0].Points = ReducedByColumns(points, width, 0, 1);
            QString error;
            const QImage drawnWhole = DrawChart(whole, width, height, error);
            const QImage drawnReduced = DrawChart(reduced, width, height, error);
            ASSERT_FALSE(drawnWhole.isNull() || drawnReduced.isNull()) << error.toStdString();
            const QString name = QStringLiteral("reduced_series_%1%2").arg(static_cast<int>(kind)).arg(stairs ? "_stairs" : "");
            QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
            // Both pictures are saved before the comparison, so they are there to look at when it
            // fails.
            drawnWhole.save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + name + QStringLiteral("_whole.png"));
            drawnReduced.save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
            // Of the 150000 pixels fewer than 750 may differ.
            EXPECT_LT(DifferingPixelShare(drawnWhole, drawnReduced), 0.005) << name.toStdString();
        }
    }
}

}  // namespace
}  // namespace qorv::testing
