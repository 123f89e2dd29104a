// Ingest speed of the collector: import files dropped into the import folder, read by
// the disk thread, stored by the store thread. Measures points per second from the
// moment the files appear to the moment the last value is committed, on SQLite and (when
// QORV_TEST_PG holds a connection string) PostgreSQL, each on a fresh database.
//
//   bench/ingest_files [--benchmark_filter=SQLite]
//
// Target on the build machine: 80,000 points/s on each database.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>

#include "collector/core/auto_reset_event.h"
#include "collector/core/disk_thread.h"
#include "collector/core/forward_hosts.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "collector/core/store_thread.h"
#include "datastore/common/program_names.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "platform/process.h"

namespace {

constexpr int kTotalPoints = 1000000;
constexpr int kFiles = 20;
constexpr int kStations = 10;
constexpr int kChannels = 10;
constexpr int kLinesPerFile = kTotalPoints / kFiles / kChannels;

// A record-line file of the QORV module: a channel list, then one line per time with a
// value of each channel. Every file has its own times, so no value overwrites another.
QByteArray RecordLineFile(int file) {
    QByteArray text = "L";
    for (int c = 0; c < kChannels; ++c) {
        text += ";CH" + QByteArray::number(c) + ";Channel " + QByteArray::number(c) + ";C";
    }
    text += "\r\n";
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    for (int line = 0; line < kLinesPerFile; ++line) {
        const QDateTime time =
            start.addSecs(static_cast<qint64>(file / kStations * kLinesPerFile + line) * 60);
        text += "D;" + time.toString(QStringLiteral("yyMMddhhmmss.zzz")).toLatin1();
        for (int c = 0; c < kChannels; ++c) {
            text += ";CH" + QByteArray::number(c) + ";" + QByteArray::number(line % 1000 + c * 0.25, 'f', 2);
        }
        text += "\r\n";
    }
    return text;
}

// The stations' uploads of one period come before those of the next, as when loggers
// upload in turn: the station name (R<period>S<station>) orders the folder listing.
QString ImportFileName(int file) {
    const int station = file % kStations;
    return QStringLiteral("QORV_R%1S%2_BENCH%3_240101_%4.000.txt")
        .arg(file / kStations)
        .arg(station)
        .arg(station, 3, 10, QLatin1Char('0'))
        .arg(file, 6, 10, QLatin1Char('0'));
}

// A fresh database with the whole schema; dropped again when the object goes.
class TBenchDatabase {
public:
    explicit TBenchDatabase(bool postgres) : postgres_(postgres) {
        if (!postgres_) {
            connectionString_ = "Provider=SQLite;Data Source=" + folder_.filePath("bench.db") + ";";
        } else {
            name_ = QStringLiteral("qorv_bench_%1").arg(QCoreApplication::applicationPid());
            Admin([this](TVardelDatabase& admin) {
                admin.Execute("DROP DATABASE IF EXISTS " + name_);
                admin.Execute("CREATE DATABASE " + name_);
            });
            connectionString_ = WithCatalog(qEnvironmentVariable("QORV_TEST_PG"), name_);
        }
        TVardelDatabase database;
        database.SetConnectionString(connectionString_);
        if (!database.OpenDatabase() || !CheckDatabase(&database)) {
            ok_ = false;
            error_ = database.LastError;
        }
    }
    ~TBenchDatabase() {
        if (postgres_) {
            Admin([this](TVardelDatabase& admin) { admin.Execute("DROP DATABASE IF EXISTS " + name_); });
        }
    }
    bool Ok() const { return ok_; }
    const QString& Error() const { return error_; }
    const QString& ConnectionString() const { return connectionString_; }

private:
    static QString WithCatalog(const QString& connectionString, const QString& catalog) {
        QStringList parts;
        for (const QString& part : connectionString.split(';', Qt::SkipEmptyParts)) {
            if (!part.trimmed().startsWith(QLatin1String("Initial Catalog"), Qt::CaseInsensitive)) {
                parts << part;
            }
        }
        parts << "Initial Catalog=" + catalog;
        return parts.join(';') + ';';
    }
    static void Admin(const std::function<void(TVardelDatabase&)>& work) {
        TVardelDatabase admin;
        admin.SetConnectionString(qEnvironmentVariable("QORV_TEST_PG"));
        if (admin.OpenDatabase()) {
            try {
                work(admin);
            } catch (...) {
            }
        }
    }

    bool postgres_;
    bool ok_ = true;
    QString error_;
    QTemporaryDir folder_;
    QString name_;
    QString connectionString_;
};

int StoredPoints(TVardelDatabase& observer) {
    TADOQuery query(&observer);
    query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS"));
    query.Open();
    return query.Fields(0)->AsInteger();
}

void IngestFiles(benchmark::State& state, bool postgres) {
    if (postgres && qEnvironmentVariableIsEmpty("QORV_TEST_PG")) {
        state.SkipWithError("QORV_TEST_PG is not set");
        return;
    }
    for (auto _ : state) {
        TBenchDatabase database(postgres);
        if (!database.Ok()) {
            state.SkipWithError(qPrintable(database.Error()));
            return;
        }
        QTemporaryDir folder;
        const QString staging = folder.filePath("staging");
        const QString import = folder.filePath("import");
        QDir().mkpath(staging);
        QDir().mkpath(import);
        for (int file = 0; file < kFiles; ++file) {
            QFile out(QDir(staging).filePath(ImportFileName(file)));
            out.open(QIODevice::WriteOnly);
            out.write(RecordLineFile(file));
        }

        TPointQueue queue;
        TStationTable stations;
        TForwardHosts forwardHosts;
        auto storeEvent = std::make_shared<TAutoResetEvent>();
        TStoreThreadSetup storeSetup;
        storeSetup.PointQueue = &queue;
        storeSetup.StationTable = &stations;
        storeSetup.ForwardHosts = &forwardHosts;
        storeSetup.ImportDirectory = import;
        storeSetup.PendingPointsFile = folder.filePath("points.dat");
        storeSetup.StoreEvent = storeEvent;
        storeSetup.ConnectionString = database.ConnectionString();
        TDiskThreadSetup diskSetup;
        diskSetup.ImportDirectory = import;
        diskSetup.PointQueue = &queue;
        diskSetup.StableSeconds = 3600;
        diskSetup.StationTable = &stations;
        diskSetup.ForwardHosts = &forwardHosts;
        diskSetup.StoreEvent = storeEvent;
        auto storeThread = std::make_unique<TStoreThread>(storeSetup);
        auto diskThread = std::make_unique<TDiskThread>(diskSetup);

        TVardelDatabase observer;
        observer.SetConnectionString(database.ConnectionString());
        observer.OpenDatabase();
        QThread::msleep(500);  // both threads are up and waiting

        QElapsedTimer clock;
        clock.start();
        for (int file = 0; file < kFiles; ++file) {
            QFile::rename(QDir(staging).filePath(ImportFileName(file)),
                          QDir(import).filePath(ImportFileName(file)));
        }
        storeEvent->Pulse();
        // A batch leaves the queue only once its last slice is committed: the database
        // is counted (which would slow the writer down) only when the queue is empty.
        int stored = 0;
        while (stored < kTotalPoints && clock.elapsed() < 600000) {
            QThread::msleep(20);
            if (queue.BatchCount() == 0) {
                stored = StoredPoints(observer);
            }
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        diskThread.reset();
        storeThread.reset();
        if (stored < kTotalPoints) {
            state.SkipWithError(qPrintable(QStringLiteral("only %1 points stored").arg(stored)));
            return;
        }
        const double rate = stored / seconds;
        state.counters["points_per_second"] = rate;
        std::printf("%s: %d points in %.2f s = %.0f points/s (target %d)\n",
                    postgres ? "PostgreSQL" : "SQLite", stored, seconds, rate, 80000);
        std::fflush(stdout);
    }
}

void SQLite(benchmark::State& state) {
    IngestFiles(state, false);
}
void PostgreSQL(benchmark::State& state) {
    IngestFiles(state, true);
}
BENCHMARK(SQLite)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PostgreSQL)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    InitRegistryAndServiceNames();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
