// The Charts page showing one stored chart of four series x 100,000 points (loaded as
// the page loads it, put into chart views and painted once), against reading the same
// rows with a plain query loop, on SQLite.
#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <cstdio>

#include "bench/support/chart_bench.h"
#include "desktop/content/charts/chart_views.h"
#include "reportengine/charts/stored_chart.h"

namespace {

using namespace qorv::bench;

constexpr int kSeries = 4;
constexpr int kPoints = 100000;
// Each figure is the smallest of this many rounds, which dampens disturbances from other programs
// and the slower first round.
constexpr int kRounds = 3;

// %1 is filled in with the tag's number when the text is stored or run; the two period parameters
// stay in the text until the query is opened. The start belongs to the period, the end does not.
const char* const kQuery =
    "SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 AND TIMEOFMEASUREMENT >= "
    ":startOfPeriod AND TIMEOFMEASUREMENT < :endOfPeriod ORDER BY TIMEOFMEASUREMENT";

}  // namespace

int main(int argc, char** argv) {
    TChartBenchProgram program(argc, argv);
    if (!program.Ok()) {
        return 1;
    }
    TVardelDatabase& db = program.db;
    FillMinuteValues(db, kSeries, kPoints, "2024-01-01");
    TChartTemplate chart;
    chart.Title = "Four tags";
    chart.Bottom.DateTime = true;
    for (int tag = 1; tag <= kSeries; ++tag) {
        TChartSeries series;
        series.Name = QStringLiteral("Tag%1").arg(tag);
        // Hues 80, 160, 240 and 320 for the four tags. Hues end at 359, so a fifth tag would need
        // a smaller step.
        series.Color = QColor::fromHsv(tag * 80, 200, 200);
        chart.Series.append(series);
        Insert(db, "INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (1, :Q, :SQL)",
               {{"Q", tag}, {"SQL", QString::fromLatin1(kQuery).arg(tag)}});
        Insert(db, "INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (1, :Q, :NAME)",
               {{"Q", tag}, {"NAME", series.Name}});
    }
    // Has to follow the loop, because the template is saved as it stands now and must already hold
    // all the series.
    Insert(db, "INSERT INTO charts (CHARTID, LINKID, WIDTH, HEIGHT, CHARTFILE) VALUES (1, 1, 800, 500, :FILE)",
           {{"FILE", SaveChartTemplate(chart)}});
    // The period must cover every row filled in, or the row check below fails. At one row a
    // minute, 100,000 rows take about 69.4 days.
    const TDateTime start = EncodeDate(2024, 1, 1);
    const TDateTime end = EncodeDate(2025, 1, 1);

    QWidget panel;
    panel.resize(1000, 600);
    double best = 1e9, bestLoop = 1e9, bestLoad = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // Baseline: the same rows read by a plain loop.
        auto begin = std::chrono::steady_clock::now();
        double sum = 0;
        qint64 rows = 0;
        for (int tag = 1; tag <= kSeries; ++tag) {
            TVardelQuery* query = NewVardelQuery(&db, 60, 0, true);
            query->SetSQL(QString::fromLatin1(kQuery).arg(tag));
            OpenForPeriod(query, 101, start, end);
            for (; !query->Eof(); query->Next()) {
                // Reading both columns as numbers makes the loop fetch the values and not just
                // step over the rows.
                sum += query->Fields(0)->AsFloat() + query->Fields(1)->AsFloat();
                ++rows;
            }
            FreeVardelQuery(&db, query);
        }
        bestLoop = std::min(bestLoop, Seconds(begin));

        // The clock restarts once for loading and showing together: the load time is a first
        // reading, and the total runs on from the same start.
        begin = std::chrono::steady_clock::now();
        TStoredChart stored;
        QString error;
        if (!LoadStoredChart(&db, 1, 101, start, end, 0, 0, stored, error)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
            return 1;
        }
        bestLoad = std::min(bestLoad, Seconds(begin));
        QWidget* views = MakeChartViews(stored.Chart, &panel);
        views->resize(panel.size());
        views->show();
        // The event loop never runs here, so show() alone would paint nothing; grab() paints at
        // once and ends the timed part.
        const QPixmap painted = views->grab();
        best = std::min(best, Seconds(begin));
        // Deleted after the reading, so the clean-up is not counted and the next round starts with
        // an empty panel.
        delete views;
        // Guards against a meaningless figure: 4 x 100,000 = 400,000 rows must have been read and
        // a picture painted.
        if (rows != qint64(kSeries) * kPoints || painted.isNull() || sum == 0) {
            std::fprintf(stderr, "unexpected rows: %lld\n", static_cast<long long>(rows));
            return 1;
        }
    }
    // The minima are taken separately and may come from different rounds, so the last figure is
    // the difference of two best times.
    std::printf("chart of %d series x %d points shown on the page (best of %d): %.2f s "
                "(loading %.2f s, views and painting %.2f s)\n",
                kSeries, kPoints, kRounds, best, bestLoad, best - bestLoad);
    std::printf("plain query loop over the same rows: %.2f s; ratio %.2fx (goal: 2x)\n", bestLoop, best / bestLoop);
    return 0;
}
