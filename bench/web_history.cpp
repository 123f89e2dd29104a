// A year of minute values of ten tags (5.26 million rows) asked for as history.csv by one
// logged-in client: when its first byte comes, when the last, and how far the server's
// process grows meanwhile; against the same rows read by a plain forward-only query
// loop in the same run. Then the web server's size after a series of such requests.
// Then many sessions at once: each downloads a week of a location of 100 tags (about
// 5 MB of history.csv): all complete, their aggregate rate beside one such download
// alone, and the process's peak resident size (goal under 300 MiB whatever the number
// of sessions), with the server's cap on documents written at once and, for
// comparison, with as many writers as sessions.
// SQLite; then PostgreSQL when QORV_TEST_PG holds a connection string.
//
//   bench/web_history [requests in the series, default 100] [days, default 365]
//                     [sessions at once, default 20]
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
#include <vector>

#include "bench/support/bench_database.h"
#include "bench/support/peak_memory.h"
#include "bench/support/web_bench.h"
#include "bench/support/web_location.h"
#include "datastore/sql/query_params.h"
#include "platform/process.h"
#include "webserver/pages/history_page.h"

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

constexpr int kWideTags = 100;
constexpr int kWideFirstTag = 2001;

// The location 102 with 100 tags from TAGID 2001, for the downloads at once.
bool PrepareWideLocation(TVardelDatabase& db) {
    try {
        db.Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) "
                   "VALUES (102, 2, 'Wide', 'W', 10)");
        db.BeginTrans();
        for (int i = 0; i < kWideTags; ++i) {
            db.Execute(QString("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, MINRANGE, "
                               "MAXRANGE, LOLOLIM, LOLIM, HILIM, HIHILIM, TARGET, TIMELIM, DISPLAYRIGHT, ORDERNR, "
                               "MODIFICATIONFLAGS) VALUES (%1, 102, 901, 'W%1', 'Wide %1', 0, 1, 0, 100, 5, 10, 90, "
                               "95, 50, 0.1, 4095, %2, 0)")
                           .arg(kWideFirstTag + i)
                           .arg(i));
        }
        db.CommitTrans();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wide location: %s\n", e.what());
        return false;
    }
}

struct TConcurrentFigures {
    int completed = 0;
    double seconds = 0;
    double megabytes = 0;
    double peakMiB = 0;
};

// `sessions` clients, each logged in on its own, download `path` at the same moment.
TConcurrentFigures DownloadAtOnce(int port, const std::string& path, int sessions) {
    std::vector<httplib::Headers> logins;
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < sessions; ++i) {
        clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        clients.back()->set_read_timeout(600);
        logins.push_back(bench::LogInAsAdministrator(*clients.back()));
    }
    std::vector<TDownload> results(static_cast<std::size_t>(sessions));
    bench::ResetPeak();
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i) {
        threads.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] =
                Download(*clients[static_cast<std::size_t>(i)], logins[static_cast<std::size_t>(i)], path);
        });
    }
    for (auto& t : threads) t.join();
    TConcurrentFigures f;
    f.seconds = SecondsSince(start);
    f.peakMiB = bench::PeakMiB();
    for (const TDownload& d : results) {
        f.completed += d.status == 200 ? 1 : 0;
        f.megabytes += d.bytes / 1e6;
    }
    return f;
}

int RunOn(bool postgres, const bench::WebBenchFolder& folder, int requests, int days, int sessions) {
    qorv::bench::TBenchDatabase store(postgres, "web_history");
    if (!store.Database()) return 1;
    TVardelDatabase& db = *store.Database();
    const TDateTime end = std::floor(Now());
    const long long rowsWanted = static_cast<long long>(days) * 1440 * kTags;
    const auto filling = Clock::now();
    if (!bench::PrepareWebLocation(db, kTags) || !store.Prefill(1001, kTags, rowsWanted, end)) return 1;
    if (!PrepareWideLocation(db) || !store.Prefill(kWideFirstTag, kWideTags, 7LL * 1440 * kWideTags, end)) return 1;
    std::printf("%s: %lld rows stored in %.0f s\n", store.Name().c_str(), rowsWanted, SecondsSince(filling));
    const TDateTime from = end - days;

    bench::TBenchWebServer web(store.ConnectionString(), db, folder.WebData(), sessions + 1);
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

    // A week of the wide location, alone and then by many sessions at once.
    const std::string week = "/history.csv?locid=102&sop=" + Stamp(end - 7) + "&eop=" + Stamp(end);
    const TDownload alone = Download(client, headers, week);
    const TConcurrentFigures capped = DownloadAtOnce(web.Port(), week, sessions);
    SetHistoryWriters(sessions);
    const TConcurrentFigures uncapped = DownloadAtOnce(web.Port(), week, sessions);
    SetHistoryWriters(kHistoryWriters);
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
    std::printf("a week of %d tags alone: status %d, %.1f MB in %.2f s (%.1f MB/s)\n", kWideTags, alone.status,
                alone.bytes / 1e6, alone.totalSeconds, alone.bytes / 1e6 / alone.totalSeconds);
    const auto printAtOnce = [&](const char* what, const TConcurrentFigures& f) {
        std::printf("%d sessions at once, %s: %d of %d complete, %.1f MB in %.2f s (%.1f MB/s, %.2fx the one alone), "
                    "peak resident %.0f MiB (goal under 300 MiB)\n",
                    sessions, what, f.completed, sessions, f.megabytes, f.seconds, f.megabytes / f.seconds,
                    (f.megabytes / f.seconds) / (alone.bytes / 1e6 / alone.totalSeconds), f.peakMiB);
    };
    printAtOnce(qPrintable(QString("%1 written at a time").arg(kHistoryWriters)), capped);
    printAtOnce("all written at once (no cap, for comparison)", uncapped);
    return first.status == 200 && capped.completed == sessions ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int requests = argc > 1 ? std::atoi(argv[1]) : 100;
    const int days = argc > 2 ? std::atoi(argv[2]) : 365;
    const bench::WebBenchFolder folder;
    const int sessions = argc > 3 ? std::atoi(argv[3]) : 20;
    int failed = RunOn(false, folder, requests, days, sessions);
    if (qorv::bench::ServerConfigured()) failed |= RunOn(true, folder, requests, days, sessions);
    return failed;
}
