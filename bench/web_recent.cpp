// Requests per second and the 99th-percentile latency of recentvalues.xml: 50 logged-in
// clients over loopback (keep-alive) ask for a location of 100 tags while a writer
// stores 1,000 values a second, on the embedded database (SQLite, WAL). Baseline in the
// same run: the same clients fetching a small static file (the server's HTTP, session
// and login work without the database). Then the same on PostgreSQL when QORV_TEST_PG
// holds a connection string.
//
//   bench/web_recent [seconds per phase, default 10]
#include <httplib.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/bench_database.h"
#include "bench/support/web_bench.h"
#include "bench/support/web_location.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "platform/process.h"

namespace {

constexpr int kClients = 50;
constexpr int kTags = 100;
constexpr int kValuesPerSecond = 1000;

struct Figures : bench::WebFigures {
    Figures(const bench::WebFigures& f) : bench::WebFigures(f) {}
    // Processor time of the whole program (server and clients) per request: less bent
    // by other work on a shared machine than the rates.
    double cpuMsPerRequest = 0;
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Figures Measure(int port, const std::string& path, double seconds) {
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<long> failures{0};
    // The clients wait for the start without spinning: 50 spinning threads would take
    // the processors from the server's logins.
    std::mutex startMutex;
    std::condition_variable startSignal;
    bool go = false;
    std::vector<std::thread> clients;
    const auto end = [&] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point stopAt;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(60);
            const httplib::Headers headers = bench::LogInAsAdministrator(client);
            {
                std::unique_lock<std::mutex> lock(startMutex);
                startSignal.wait(lock, [&] { return go; });
            }
            while (end() < stopAt) {
                const auto start = end();
                auto result = client.Get(path.c_str(), headers);
                const double ms = std::chrono::duration<double, std::milli>(end() - start).count();
                if (!result || result->status != 200) {
                    ++failures;
                    continue;
                }
                latencies[c].push_back(ms);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // logins
    const double cpuBefore = ProcessCpuSeconds();
    {
        std::lock_guard<std::mutex> lock(startMutex);
        stopAt = end() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        go = true;
    }
    startSignal.notify_all();
    for (auto& t : clients) t.join();
    Figures figures = bench::FiguresOf(latencies, seconds, failures);
    const double requests = figures.requestsPerSecond * seconds;
    figures.cpuMsPerRequest = requests > 0 ? (ProcessCpuSeconds() - cpuBefore) * 1000 / requests : 0;
    return figures;
}

}  // namespace

namespace {

int RunOn(bool postgres, const bench::WebBenchFolder& folder, double seconds) {
    qorv::bench::TBenchDatabase store(postgres, "web_recent");
    const QString connection = store.ConnectionString();
    if (!store.Database()) return 1;
    TVardelDatabase& db = *store.Database();
    if (!bench::PrepareWebLocation(db, kTags)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(db.LastError));
        return 1;
    }
    folder.WriteWebFile("small.css", 2000);
    bench::TBenchWebServer web(connection, db, folder.WebData(), kClients);
    if (!web.Start()) return 1;

    // The writer: 1,000 values a second in ten transactions of 100.
    std::atomic<bool> writing{true};
    std::atomic<long> stored{0};
    std::thread writer([&] {
        TVardelDatabase wdb;
        wdb.SetConnectionString(connection);
        wdb.OpenDatabase();
        TADOQuery* update = NewQuery(&wdb, false);
        update->SetSQL("UPDATE recentvalues SET TIMEOFMEASUREMENT=:t, MEASUREDVALUE=:v WHERE TAGID=:id");
        auto next = std::chrono::steady_clock::now();
        double value = 0;
        while (writing) {
            wdb.BeginTrans();
            for (int i = 0; i < kValuesPerSecond / 10; ++i) {
                SetQueryParam(update->Parameters, "t", Now(), true, 0);
                SetQueryParam(update->Parameters, "v", value += 0.1, false, 0);
                SetQueryParam(update->Parameters, "id", 1001 + i % kTags, false, 0);
                update->ExecSQL();
            }
            wdb.CommitTrans();
            stored += kValuesPerSecond / 10;
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
        FreeQuery(&wdb, update);
    });

    const auto started = std::chrono::steady_clock::now();
    const Figures baseline = Measure(web.Port(), "/small.css", seconds);
    const Figures recent = Measure(web.Port(), "/recentvalues.xml?locid=101", seconds);
    const double writerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writing = false;
    writer.join();
    web.Stop();

    std::printf("%s: clients %d, tags %d, writer %.0f values/s\n", store.Name().c_str(), kClients, kTags,
                stored / writerSeconds);
    std::printf("baseline static file:  %8.0f requests/s  p99 %7.1f ms  failures %ld  cpu %.2f ms/request\n",
                baseline.requestsPerSecond, baseline.p99Ms, baseline.failures, baseline.cpuMsPerRequest);
    std::printf("recentvalues.xml:      %8.0f requests/s  p99 %7.1f ms  failures %ld  cpu %.2f ms/request  "
                "(target >= 1000 requests/s, p99 < 50 ms)\n",
                recent.requestsPerSecond, recent.p99Ms, recent.failures, recent.cpuMsPerRequest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const bench::WebBenchFolder folder;
    int failed = RunOn(false, folder, seconds);
    if (qorv::bench::ServerConfigured()) failed |= RunOn(true, folder, seconds);
    return failed;
}
