// A year of minute values of ten tags (5.26 million rows) asked for as history.csv by one
// logged-in client: when its first byte comes, when the last, and how far the server's
// process grows meanwhile; against the same rows read by a plain forward-only query
// loop in the same run. Then the web server's size after a series of such requests.
// SQLite; then PostgreSQL when QORV_TEST_PG holds a connection string.
//
//   bench/web_history [requests in the series, default 100] [days, default 365]
#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <thread>

#include "bench/support/bench_database.h"
#include "bench/support/peak_memory.h"
#include "bench/support/web_bench.h"
#include "bench/support/web_location.h"
#include "datastore/sql/query_params.h"
#include "platform/process.h"

namespace {

constexpr int kTags = 10;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The plain loop: every row of the ten tags in the period.
double QueryLoopSeconds(TVardelDatabase& db, TDateTime from, TDateTime to, long& rows) {
    const auto start = Clock::now();
    TADOQuery* query = NewQuery(&db, true);
    query->CommandTimeout = 0;
    query->SetSQL("SELECT TIMEOFMEASUREMENT, TAGID, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID >= 1001 AND "
                  "TAGID <= 1010 AND TIMEOFMEASUREMENT >= :f AND TIMEOFMEASUREMENT < :t");
    SetQueryParam(query->Parameters, "f", from, true, 0);
    SetQueryParam(query->Parameters, "t", to, true, 0);
    query->Open();
    double sum = 0;
    rows = 0;
    for (; !query->Eof(); query->Next(), ++rows) sum += query->Fields(0)->AsDateTime() + query->Fields(2)->AsFloat();
    FreeQuery(&db, query);
    if (sum < 0) std::printf("(checksum %.0f)\n", sum);
    return SecondsSince(start);
}

struct TDownload {
    double firstByteSeconds = 0;
    double totalSeconds = 0;
    long long bytes = 0;
    int status = 0;
};

TDownload Download(httplib::Client& client, const httplib::Headers& headers, const std::string& path) {
    TDownload d;
    const auto start = Clock::now();
    auto result = client.Get(path.c_str(), headers, [&](const char*, size_t length) {
        if (d.bytes == 0) d.firstByteSeconds = SecondsSince(start);
        d.bytes += static_cast<long long>(length);
        return true;
    });
    d.totalSeconds = SecondsSince(start);
    d.status = result ? result->status : -1;
    return d;
}

std::string Stamp(TDateTime t) {
    return ToQDateTime(t).toString("yyyyMMddHHmmss").toStdString();
}

int RunOn(bool postgres, const bench::WebBenchFolder& folder, int requests, int days) {
    qorv::bench::TBenchDatabase store(postgres, "web_history");
    if (!store.Database()) return 1;
    TVardelDatabase& db = *store.Database();
    const TDateTime end = std::floor(Now());
    const long long rowsWanted = static_cast<long long>(days) * 1440 * kTags;
    const auto filling = Clock::now();
    if (!bench::PrepareWebLocation(db, kTags) || !store.Prefill(1001, kTags, rowsWanted, end)) return 1;
    std::printf("%s: %lld rows stored in %.0f s\n", store.Name().c_str(), rowsWanted, SecondsSince(filling));
    const TDateTime from = end - days;

    bench::TBenchWebServer web(store.ConnectionString(), db, folder.WebData(), 1);
    if (!web.Start()) return 1;
    httplib::Client client("127.0.0.1", web.Port());
    client.set_keep_alive(true);
    client.set_read_timeout(600);
    const httplib::Headers headers = bench::LogInAsAdministrator(client);
    const std::string path = "/history.csv?locid=101&sop=" + Stamp(from) + "&eop=" + Stamp(end);

    TDownload first;
    const double grown = bench::GrowthDuringMiB([&] { first = Download(client, headers, path); });

    // The series: a month each, as users ask for them.
    const std::string month = "/history.csv?locid=101&sop=" + Stamp(end - 30) + "&eop=" + Stamp(end);
    const auto seriesStart = Clock::now();
    int failed = 0;
    for (int i = 0; i < requests; ++i) failed += Download(client, headers, month).status == 200 ? 0 : 1;
    const double seriesSeconds = SecondsSince(seriesStart);
    const double afterSeries = bench::ResidentMiB();
    web.Stop();

    // The baseline last: on PostgreSQL the driver holds its whole result, which would
    // stay in the figures above.
    long rows = 0;
    const double loop = QueryLoopSeconds(db, from, end, rows);
    std::printf("plain query loop (baseline): %ld rows in %.2f s\n", rows, loop);
    std::printf("history.csv, %d days of %d tags: status %d, %.1f MB, first byte after %.2f s (goal within 1 s), "
                "whole after %.2f s (%.2fx the loop), process grew by %.0f MiB (goal under 50 MiB)\n",
                days, kTags, first.status, first.bytes / 1e6, first.firstByteSeconds, first.totalSeconds,
                first.totalSeconds / loop, grown);

    std::printf("after %d requests of a month (%.1f s, %d failed): resident %.0f MiB (goal under 300 MiB)\n", requests,
                seriesSeconds, failed, afterSeries);
    return first.status == 200 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int requests = argc > 1 ? std::atoi(argv[1]) : 100;
    const int days = argc > 2 ? std::atoi(argv[2]) : 365;
    const bench::WebBenchFolder folder;
    int failed = RunOn(false, folder, requests, days);
    if (qorv::bench::ServerConfigured()) failed |= RunOn(true, folder, requests, days);
    return failed;
}
