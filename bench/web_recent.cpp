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
#include "datastore/sql/connection.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"
#include "datastore/common/user_codes.h"
#include "platform/process.h"
#include "webserver/core/database_pool.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/web_http_server.h"
#include "webserver/pages/web_pages.h"

namespace {

constexpr int kClients = 50;
constexpr int kTags = 100;
constexpr int kValuesPerSecond = 1000;
const char* kPassword = "bench-pass";

void Run(TVardelDatabase& db, const QString& sql) { db.Execute(sql); }

bool Prepare(TVardelDatabase& db) {
    for (auto check : {CheckUsersTable, CheckAccessLogTable, CheckLocationsTable, CheckLocationUsersTable,
                       CheckParamsTable, CheckTagsTable, CheckRecentValuesTable, CheckMeasurementsTable}) {
        if (!check(&db)) {
            std::fprintf(stderr, "schema: %s\n", qPrintable(db.LastError));
            return false;
        }
    }
    Run(db, "DELETE FROM users");
    TADOQuery* query = NewQuery(&db, false);
    query->SetSQL("INSERT INTO users (USERID, USERCODE, USERNAME, USERPSW, USERRIGHT, ROOTLOCID) "
                  "VALUES (1, :code, 'ADMINISTRATOR', :psw, 1, 2)");
    SetQueryParam(query->Parameters, "code", ComputeKeyedCode("ADMINISTRATOR", "USER", UserCodeConstant, 8), false, 0);
    SetQueryParam(query->Parameters, "psw", ScramblePassword(kPassword), false, 0);
    query->ExecSQL();
    Run(db, "INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) VALUES (101, 2, 'Plant', 'P', 10)");
    Run(db, "INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Temperature', 'degC')");
    db.BeginTrans();
    for (int i = 0; i < kTags; ++i) {
        const int id = 1001 + i;
        Run(db, QString("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, MINRANGE, MAXRANGE, "
                        "LOLOLIM, LOLIM, HILIM, HIHILIM, TARGET, TIMELIM, DISPLAYRIGHT, ORDERNR, MODIFICATIONFLAGS) "
                        "VALUES (%1, 101, 901, 'T%1', 'Tag %1', 0, 1, 0, 100, 5, 10, 90, 95, 50, 0.1, 255, %2, 0)")
                    .arg(id)
                    .arg(i));
        query->SetSQL("INSERT INTO recentvalues (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:id, :t, 1)");
        SetQueryParam(query->Parameters, "id", id, false, 0);
        SetQueryParam(query->Parameters, "t", Now(), true, 0);
        query->ExecSQL();
    }
    db.CommitTrans();
    FreeQuery(&db, query);
    return true;
}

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
            auto login = client.Get(("/index.htm?user=ADMINISTRATOR&password=" + std::string(kPassword)).c_str());
            std::string cookie;
            if (login && login->has_header("Set-Cookie")) {
                const std::string set = login->get_header_value("Set-Cookie");
                cookie = set.substr(0, set.find(';'));
            }
            const httplib::Headers headers = {{"Cookie", cookie}};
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
    if (!Prepare(db)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(db.LastError));
        return 1;
    }
    folder.WriteWebFile("small.css", 2000);

    TServerProperties properties(folder.WebData());
    for (int i = 0; i < db.ExtToMime.Count(); ++i) properties.MimeTypes.Add(db.ExtToMime[i]);
    TDatabasePool pool(connection);
    pool.BuildPool(&db);
    // Every client logs in as the same user: let each keep its session.
    TSessionManager sessions(std::chrono::hours(1), 10000, kClients);
    TRequestDispatcher dispatcher(&pool, &properties, &sessions, nullptr, nullptr);
    RegisterWebPages(dispatcher);
    TWebHttpServer server(dispatcher);
    TWebListenOptions options;
    options.Port = 0;
    options.Address = "127.0.0.1";
    QString error;
    if (!server.Setup(options, &error) || !server.Start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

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
    const Figures baseline = Measure(server.Port(), "/small.css", seconds);
    const Figures recent = Measure(server.Port(), "/recentvalues.xml?locid=101", seconds);
    const double writerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writing = false;
    writer.join();
    server.Stop();
    pool.FreeConnections();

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
