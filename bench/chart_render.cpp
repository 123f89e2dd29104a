// 100 stored charts of 2 series x 1000 points each rendered to JPEG, on SQLite: charts
// per second and the share of the time spent in the queries versus the drawing.
#include <chrono>
#include <cstdio>

#include "bench/support/chart_bench.h"
#include "reportengine/charts/chart_render.h"
#include "reportengine/charts/stored_chart.h"

namespace {

using namespace qorv::bench;

constexpr int kCharts = 100;
// The period loaded below is a single day of 1440 minutes. At one row a minute 1000 points fit
// into it, while more than 1440 would be cut off.
constexpr int kPoints = 1000;

}  // namespace

int main(int argc, char** argv) {
    TChartBenchProgram program(argc, argv);
    if (!program.Ok()) {
        return 1;
    }
    TVardelDatabase& db = program.db;
    FillMinuteValues(db, 2, kPoints, "2024-06-01");
    TChartTemplate chart;
    chart.Title = "Two tags";
    chart.Bottom.DateTime = true;
    for (const char* name : {"Tag1", "Tag2"}) {
        TChartSeries series;
        series.Name = name;
        series.Color = series.Name == "Tag1" ? QColor(0, 191, 255) : QColor(200, 0, 0);
        chart.Series.append(series);
    }
    // A single chart is stored, and the loop below loads it again for each of its passes. After
    // the first pass SQLite may find the rows in its cache, so the query share is that of a warm
    // database.
    Insert(db, "INSERT INTO charts (CHARTID, LINKID, WIDTH, HEIGHT, CHARTFILE) VALUES (1, 1, 800, 500, :FILE)",
           {{"FILE", SaveChartTemplate(chart)}});
    for (int tag = 1; tag <= 2; ++tag) {
        Insert(db, "INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (1, :Q, :SQL)",
               {{"Q", tag},
                {"SQL", QStringLiteral("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 "
                                       "AND TIMEOFMEASUREMENT >= :startOfPeriod AND TIMEOFMEASUREMENT < :endOfPeriod")
                            .arg(tag)
                            .toUtf8()}});
        // The series name must be spelled as in the template above, "Tag1" and "Tag2", since it is
        // what the two have in common.
        Insert(db, "INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (1, :Q, :NAME)",
               {{"Q", tag}, {"NAME", QStringLiteral("Tag%1").arg(tag)}});
    }

    double querySeconds = 0;
    double drawSeconds = 0;
    qint64 bytes = 0;
    // Started after the database is filled, so the preparation is not part of the total.
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kCharts; ++i) {
        auto step = std::chrono::steady_clock::now();
        TStoredChart stored;
        QString error;
        if (!LoadStoredChart(&db, 1, 101, EncodeDate(2024, 6, 1), EncodeDate(2024, 6, 2), 0, 0, stored, error)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
            return 1;
        }
        // Counts everything the loading does, the reading of the chart's definition as well as the
        // measurement queries.
        querySeconds += Seconds(step);
        step = std::chrono::steady_clock::now();
        // A new buffer for each chart, so the size added below is that of one picture.
        QByteArray jpeg;
        if (!RenderChartJpeg(stored.Chart, stored.Width, stored.Height, jpeg, error)) {
            std::fprintf(stderr, "drawing failed: %s\n", qPrintable(error));
            return 1;
        }
        drawSeconds += Seconds(step);
        bytes += jpeg.size();
    }
    const double total = Seconds(begin);
    // The 800 and 500 are written out here and do not follow the stored row; a change of the
    // chart's size has to be made in both places.
    std::printf("%d charts of 2 series x %d points, %dx%d pixels, JPEG quality 100 (%.0f KiB each)\n", kCharts,
                kPoints, 800, 500, bytes / 1024.0 / kCharts);
    std::printf("%.1f charts/s (%.3f s in all)\n", kCharts / total, total);
    // With 5 s in all and 2 s of queries, this prints 40 % and 1000 * 2 / 100 = 20 ms per chart.
    // The two shares can add up to slightly less than 100 %, because the total also covers the
    // loop's own steps.
    std::printf("queries: %.0f %% (%.1f ms per chart), drawing and JPEG: %.0f %% (%.1f ms per chart)\n",
                100 * querySeconds / total, 1000 * querySeconds / kCharts, 100 * drawSeconds / total,
                1000 * drawSeconds / kCharts);
    return 0;
}
