// A stored chart of ten series, each a year of one tag's minute values (5.26 million rows),
// asked for as chart.jpg (800x500) by one logged-in client: how long the picture takes
// and how far the server's process grows meanwhile (median of `runs` requests); against
// the same rows read by a plain forward-only query loop in the same run. Last, for
// comparison, the same chart loaded with every point and drawn in the process, as
// pictures were drawn before they kept a few points per pixel column.
// SQLite; then PostgreSQL when QORV_TEST_PG holds a connection string.
//
//   bench/web_chart [days, default 365] [runs, default 3] [whole: 1 draws every point too, default 1]
//   QORV_BENCH_PICTURE=file.jpg keeps the picture.
#include <httplib.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/support/bench_database.h"
#include "bench/support/peak_memory.h"
#include "bench/support/web_bench.h"
#include "bench/support/web_location.h"
#include "datastore/sql/query_params.h"
#include "platform/process.h"
#include "reportengine/charts/chart_render.h"
#include "reportengine/charts/stored_chart.h"

namespace {

constexpr int kTags = 10;
constexpr int kWidth = 800;
constexpr int kHeight = 500;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString SeriesQuery(int tag) {
    return QStringLiteral("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 "
                          "AND TIMEOFMEASUREMENT >= :startOfPeriod AND TIMEOFMEASUREMENT < :endOfPeriod")
        .arg(tag);
}

void Exec(TVardelDatabase& db, const QString& sql, const QString& name = {}, const QByteArray& bytes = {}) {
    TADOQuery query(&db);
    query.SetSQL(sql);
    if (!name.isEmpty()) SetQueryParam(query.Parameters, name, bytes, false, 0);
    query.ExecSQL();
}

// Chart 1 of location 101: one line series per tag against a date-time bottom axis.
void StoreChart(TVardelDatabase& db) {
    TChartTemplate chart;
    chart.Title = QStringLiteral("A year of ten tags");
    chart.Bottom.DateTime = true;
    for (int i = 0; i < kTags; ++i) {
        TChartSeries series;
        series.Name = QStringLiteral("Tag%1").arg(1001 + i);
        series.Color = QColor::fromHsv(36 * i, 255, 200);
        chart.Series.append(series);
    }
    Exec(db, QStringLiteral("INSERT INTO charts (CHARTID, LINKID, LOCID, DISPLAYRIGHT, WIDTH, HEIGHT, CHARTFILE) "
                            "VALUES (1, 1, 101, 4095, %1, %2, :FILE)")
                 .arg(kWidth)
                 .arg(kHeight),
         QStringLiteral("FILE"), SaveChartTemplate(chart));
    for (int i = 0; i < kTags; ++i) {
        Exec(db, QStringLiteral("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (1, %1, :SQL)").arg(i + 1),
             QStringLiteral("SQL"), SeriesQuery(1001 + i).toUtf8());
        Exec(db, QStringLiteral("INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (1, %1, 'Tag%2')")
                     .arg(i + 1)
                     .arg(1001 + i));
    }
}

// The plain loop: every row of the ten series, query by query.
double QueryLoopSeconds(TVardelDatabase& db, TDateTime from, TDateTime to, long& rows) {
    const auto start = Clock::now();
    double sum = 0;
    rows = 0;
    for (int i = 0; i < kTags; ++i) {
        TADOQuery* query = NewQuery(&db, true);
        query->CommandTimeout = 0;
        query->SetSQL(SeriesQuery(1001 + i));
        SetQueryParam(query->Parameters, "startOfPeriod", from, true, 0);
        SetQueryParam(query->Parameters, "endOfPeriod", to, true, 0);
        query->Open();
        for (; !query->Eof(); query->Next(), ++rows) sum += query->Fields(0)->AsDateTime() + query->Fields(1)->AsFloat();
        FreeQuery(&db, query);
    }
    if (sum < 0) std::printf("(checksum %.0f)\n", sum);
    return SecondsSince(start);
}

std::string Stamp(TDateTime t) { return ToQDateTime(t).toString("yyyyMMddHHmmss").toStdString(); }

int RunOn(bool postgres, const bench::WebBenchFolder& folder, int days, int runs, bool whole) {
    qorv::bench::TBenchDatabase store(postgres, "web_chart");
    if (!store.Database()) return 1;
    TVardelDatabase& db = *store.Database();
    const TDateTime end = std::floor(Now());
    const TDateTime from = end - days;
    const long long rowsWanted = static_cast<long long>(days) * 1440 * kTags;
    const auto filling = Clock::now();
    if (!bench::PrepareWebLocation(db, kTags) || !store.Prefill(1001, kTags, rowsWanted, end)) return 1;
    StoreChart(db);
    std::printf("%s: %lld rows stored in %.0f s\n", store.Name().c_str(), rowsWanted, SecondsSince(filling));

    // The client runs beside the main thread, which draws the pictures.
    std::vector<double> seconds, growth;
    long long bytes = 0;
    int status = 0;
    {
        bench::TBenchWebServer web(store.ConnectionString(), db, folder.WebData(), 1);
        if (!web.Start()) return 1;
        std::thread client([&] {
            httplib::Client http("127.0.0.1", web.Port());
            http.set_keep_alive(true);
            http.set_read_timeout(600);
            const httplib::Headers headers = bench::LogInAsAdministrator(http);
            const std::string path = "/chart.jpg?itemid=1&width=" + std::to_string(kWidth) + "&height=" +
                                     std::to_string(kHeight) + "&sop=" + Stamp(from) + "&eop=" + Stamp(end);
            for (int run = 0; run < runs; ++run) {
                const auto start = Clock::now();
                growth.push_back(bench::GrowthDuringMiB([&] {
                    auto result = http.Get(path.c_str(), headers);
                    status = result ? result->status : -1;
                    bytes = result ? static_cast<long long>(result->body.size()) : 0;
                    if (result && qEnvironmentVariableIsSet("QORV_BENCH_PICTURE")) {
                        QFile picture(qEnvironmentVariable("QORV_BENCH_PICTURE"));
                        if (picture.open(QIODevice::WriteOnly)) picture.write(result->body.data(), bytes);
                    }
                }));
                seconds.push_back(SecondsSince(start));
            }
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        qApp->exec();
        client.join();
        web.Stop();
    }

    std::vector<double> loops;
    long rows = 0;
    for (int run = 0; run < runs; ++run) loops.push_back(QueryLoopSeconds(db, from, end, rows));
    const double loop = Median(loops);
    std::printf("plain query loop (baseline): %ld rows in %.2f s (median of %d)\n", rows, loop, runs);
    std::printf("chart.jpg, %d days of %d tags, %dx%d: status %d, %.0f KiB, %.2f s (%.2fx the loop; goal within 3 s), "
                "process grew by %.0f MiB (goal under 100 MiB); medians of %d\n",
                days, kTags, kWidth, kHeight, status, bytes / 1024.0, Median(seconds), Median(seconds) / loop,
                Median(growth), runs);

    if (whole) {
        // Every point loaded and drawn, as before: once, and last, since it grows the process.
        double drawSeconds = 0;
        bool ok = false;
        long points = 0;
        const auto start = Clock::now();
        const double grown = bench::GrowthDuringMiB([&] {
            TStoredChart stored;
            QString error;
            QByteArray jpeg;
            ok = LoadStoredChart(&db, 1, 101, from, end, kWidth, kHeight, stored, error) &&
                 RenderChartJpeg(stored.Chart, kWidth, kHeight, jpeg, error);
            for (const TChartSeries& series : stored.Chart.Series) points += series.Points.size();
            drawSeconds = SecondsSince(start);
        });
        std::printf("every point drawn (before): %s, %ld points, %.2f s (%.2fx the loop), process grew by %.0f MiB\n",
                    ok ? "drawn" : "failed", points, drawSeconds, drawSeconds / loop, grown);
    }
    return status == 200 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int days = argc > 1 ? std::atoi(argv[1]) : 365;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool whole = argc > 3 ? std::atoi(argv[3]) != 0 : true;
    const bench::WebBenchFolder folder;
    int failed = RunOn(false, folder, days, runs, whole);
    if (qorv::bench::ServerConfigured()) failed |= RunOn(true, folder, days, runs, whole);
    return failed;
}
