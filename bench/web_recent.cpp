// Requests per second and the 99th-percentile latency of recentvalues.xml: 50 logged-in
// clients over loopback (keep-alive) ask for a location of 100 tags while a writer
// stores 1,000 values a second, on the embedded database (SQLite, WAL). Baseline in the
// same run: the same clients fetching a small static file (the server's HTTP, session
// and login work without the database). Then the same on PostgreSQL when QORV_TEST_PG
// holds a connection string.
// Each phase runs twice on the same processors (the first few the process may use): quiet,
// and loaded, beside a neighbour process burning every one of those processors. The
// processor time per request is printed for both side by side: a cost that grows with
// the machine's load (spinning, lock hand-overs) shows in their ratio (goal within 1.5x).
//
//   bench/web_recent [seconds per phase, default 10] [processors, default 4]
#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <optional>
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

// The first `count` processors this process may use; it and every thread it makes stay
// on them.
cpu_set_t PinToProcessors(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof chosen, &chosen);
    return chosen;
}

// A neighbour: one process per processor of `cpus`, each spinning on it until it ends.
class TCpuBurner {
public:
    explicit TCpuBurner(const cpu_set_t& cpus) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &cpus)) continue;
            const pid_t child = ::fork();
            if (child == 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                volatile unsigned long spin = 0;
                for (;;) ++spin;
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~TCpuBurner() {
        for (const pid_t child : children_) ::kill(child, SIGKILL);
        for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    TCpuBurner(const TCpuBurner&) = delete;
    TCpuBurner& operator=(const TCpuBurner&) = delete;

private:
    std::vector<pid_t> children_;
};

cpu_set_t gProcessors;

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
    std::optional<Figures> loadedBaseline, loadedRecent;
    {
        const TCpuBurner neighbour(gProcessors);
        loadedBaseline = Measure(web.Port(), "/small.css", seconds);
        loadedRecent = Measure(web.Port(), "/recentvalues.xml?locid=101", seconds);
    }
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
    std::printf("beside a neighbour burning the %d processors:\n", CPU_COUNT(&gProcessors));
    std::printf("baseline static file:  %8.0f requests/s  p99 %7.1f ms  failures %ld  cpu %.2f ms/request  "
                "(%.2fx quiet)\n",
                loadedBaseline->requestsPerSecond, loadedBaseline->p99Ms, loadedBaseline->failures,
                loadedBaseline->cpuMsPerRequest, loadedBaseline->cpuMsPerRequest / baseline.cpuMsPerRequest);
    std::printf("recentvalues.xml:      %8.0f requests/s  p99 %7.1f ms  failures %ld  cpu %.2f ms/request  "
                "(%.2fx quiet; goal within 1.5x)\n",
                loadedRecent->requestsPerSecond, loadedRecent->p99Ms, loadedRecent->failures,
                loadedRecent->cpuMsPerRequest, loadedRecent->cpuMsPerRequest / recent.cpuMsPerRequest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread is made: every thread inherits the processors.
    gProcessors = PinToProcessors(argc > 2 ? std::atoi(argv[2]) : 4);
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const bench::WebBenchFolder folder;
    int failed = RunOn(false, folder, seconds);
    if (qorv::bench::ServerConfigured()) failed |= RunOn(true, folder, seconds);
    return failed;
}
