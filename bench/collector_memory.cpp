// Memory of the collector under a stream of logger uploads and after a large import:
// its TCP server, disk thread and store thread, wired as the collector wires them, on a
// fresh database (SQLite; PostgreSQL instead when QORV_TEST_PG holds a connection
// string). Four loggers upload small files in turn; each figure is the resident size
// once the uploads are stored and the collector has been idle for a moment. Prints the
// resting size after start-up and a first few uploads (the baseline), after 1,000 and
// 10,000 uploads, and after a large text log (100 MB, or the MB given) was imported.
// Target: after 10,000 within a few MB of after 1,000, and after the import back near
// the baseline.
//
//   bench/collector_memory [MB]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/support/bench_database.h"
#include "bench/support/logger_peer.h"
#include "bench/support/peak_memory.h"
#include "bench/support/text_log_file.h"
#include "collector/core/auto_reset_event.h"
#include "collector/core/connection_threads.h"
#include "collector/core/disk_thread.h"
#include "collector/core/forward_hosts.h"
#include "collector/core/point_queue.h"
#include "collector/core/station_table.h"
#include "collector/core/store_thread.h"
#include "collector/transports/tcp/tcp_server.h"
#include "datastore/common/program_names.h"
#include "platform/process.h"

namespace {

constexpr int kLoggers = 4;
constexpr int kPointsPerUpload = 20;
// The collector is idle this long before a figure is read: its store thread gives the
// memory of its work back after two idle passes of 500 ms.
constexpr unsigned long kSettleMs = 3000;

// One logger's upload of a small record-line file; true once acknowledged.
bool Upload(quint16 port, int logger, int number) {
    const int socket = bench::ConnectLoopback(port);
    if (socket < 0 || !bench::ReadUntil(socket, "\r\r")) {
        if (socket >= 0)
            ::close(socket);
        return false;
    }
    QByteArray data = "L;T;Temperature;C\r\n";
    for (int k = 0; k < kPointsPerUpload; ++k) {
        const int minute = number * kPointsPerUpload + k;
        data += QStringLiteral("D;24%1%2%3%400.000;T;%5\r\n")
                    .arg(1 + minute / 44640 % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + minute / 1440 % 28, 2, 10, QLatin1Char('0'))
                    .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
                    .arg(minute % 60, 2, 10, QLatin1Char('0'))
                    .arg(minute % 100)
                    .toLatin1();
    }
    const QByteArray line =
        "MODULE=QORV&NAME=Bench" + QByteArray::number(logger) + "&SN=" + QByteArray::number(1000 + logger) +
        "&USR=bench&PSW=pw&INT=600&TS=240101_" + QByteArray::number(100000 + number % 100000) +
        ".000&SIZE=" + QByteArray::number(data.size()) + "\r\n";
    const bool acknowledged = bench::SendAll(socket, line + data) && bench::ReadUntil(socket, "ACK");
    ::send(socket, "\r", 1, MSG_NOSIGNAL);
    ::close(socket);
    return acknowledged;
}

// The collector's threads on one database, the TCP server on a loopback port.
class TBenchCollector {
public:
    explicit TBenchCollector(const QString& connectionString) {
        importDir_ = folder_.filePath(QStringLiteral("import"));
        QDir().mkpath(importDir_);
        TStoreThreadSetup store;
        store.PointQueue = &queue_;
        store.StationTable = &stations_;
        store.ForwardHosts = &forwardHosts_;
        store.ImportDirectory = importDir_;
        store.PendingPointsFile = folder_.filePath(QStringLiteral("points.dat"));
        store.StoreEvent = storeEvent_;
        store.ConnectionString = connectionString;
        TDiskThreadSetup disk;
        disk.ImportDirectory = importDir_;
        disk.PointQueue = &queue_;
        disk.StableSeconds = 1;
        disk.StationTable = &stations_;
        disk.ForwardHosts = &forwardHosts_;
        disk.StoreEvent = storeEvent_;
        storeThread_ = std::make_unique<TStoreThread>(store);
        diskThread_ = std::make_unique<TDiskThread>(disk);
        TLoggerServerSettings settings;
        settings.ImportDirectory = importDir_;
        settings.TcpUser = QStringLiteral("bench");
        settings.TcpPassword = QStringLiteral("pw");
        settings.Timeouts.ChallengeDelayMs = 0;
        server_ = std::make_unique<TTCPCollectorServer>(nullptr, 0, settings, nullptr, nullptr, stations_,
                                                        connections_);
    }
    ~TBenchCollector() {
        server_.reset();
        connections_.StopAll();
        for (int n = 0; n < 1000 && connections_.Running() > 0; ++n) {
            QThread::msleep(10);
        }
        diskThread_.reset();
        storeThread_.reset();
    }

    quint16 Port() const { return static_cast<quint16>(server_->BoundPort()); }
    const QString& ImportDirectory() const { return importDir_; }

    // Waits until the import folder is empty and every point stored (the disk thread is
    // woken rather than left to its pause between passes), then lets the collector idle.
    bool Settle(qint64 timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        const QDir folder(importDir_);
        while (!folder.entryList(QDir::Files).isEmpty() || queue_.BatchCount() > 0) {
            if (clock.elapsed() > timeoutMs) {
                return false;
            }
            storeEvent_->Pulse();
            QThread::msleep(50);
        }
        QThread::msleep(kSettleMs);
        return true;
    }

private:
    QTemporaryDir folder_;
    QString importDir_;
    TPointQueue queue_;
    TStationTable stations_;
    TForwardHosts forwardHosts_;
    TConnectionThreads connections_;
    std::shared_ptr<TAutoResetEvent> storeEvent_ = std::make_shared<TAutoResetEvent>();
    std::unique_ptr<TStoreThread> storeThread_;
    std::unique_ptr<TDiskThread> diskThread_;
    std::unique_ptr<TTCPCollectorServer> server_;
};

// Uploads numbered [from, to) by kLoggers loggers at once; the number acknowledged.
int Uploads(quint16 port, int from, int to) {
    std::atomic<int> next{from};
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> loggers;
    for (int logger = 0; logger < kLoggers; ++logger) {
        loggers.emplace_back([&, logger] {
            for (int number = next++; number < to; number = next++) {
                acknowledged += Upload(port, logger, number) ? 1 : 0;
            }
        });
    }
    for (std::thread& logger : loggers) {
        logger.join();
    }
    return acknowledged;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();  // as the collector does
    QCoreApplication application(argc, argv);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    QTemporaryDir program;
    qputenv("QORV_PROGRAM_DIR", program.path().toUtf8());
    qputenv("QORV_CONFIG_DIR", program.filePath(QStringLiteral("config")).toUtf8());
    InitRegistryAndServiceNames();

    qorv::bench::TBenchDatabase database(qorv::bench::ServerConfigured(), "collector_memory");
    if (!database.Database()) {
        return 1;
    }
    TBenchCollector collector(database.ConnectionString());
    const quint16 port = collector.Port();
    const qint64 timeoutMs = 30 * 60 * 1000;

    int acknowledged = Uploads(port, 0, 20);
    bool settled = collector.Settle(timeoutMs);
    const double baseline = bench::ResidentMiB();
    acknowledged += Uploads(port, 20, 1000);
    settled = settled && collector.Settle(timeoutMs);
    const double after1000 = bench::ResidentMiB();
    acknowledged += Uploads(port, 1000, 10000);
    settled = settled && collector.Settle(timeoutMs);
    const double after10000 = bench::ResidentMiB();

    const QString staging = program.filePath(QStringLiteral("large.txt"));
    bench::WriteTextLog(staging, megabytes * 1024 * 1024);
    QFile::rename(staging, QDir(collector.ImportDirectory())
                               .filePath(QStringLiteral("Zelvo-045_Large_SN9_240115_103000.000.txt")));
    settled = settled && collector.Settle(timeoutMs);
    const double afterImport = bench::ResidentMiB();

    std::printf("collector memory on %s, %d loggers uploading %d points each, resident size\n",
                database.Name().c_str(), kLoggers, kPointsPerUpload);
    std::printf("  at rest after start-up and 20 uploads (baseline): %.1f MiB\n", baseline);
    std::printf("  after 1,000 uploads:  %.1f MiB (%+.1f)\n", after1000, after1000 - baseline);
    std::printf("  after 10,000 uploads: %.1f MiB (%+.1f; target within a few MiB of after 1,000)\n",
                after10000, after10000 - baseline);
    std::printf("  after a %lld MB import settled: %.1f MiB (%+.1f; target near the baseline)\n",
                static_cast<long long>(megabytes), afterImport, afterImport - baseline);
    std::printf("  acknowledged: %d of 10000%s\n", acknowledged, settled ? "" : " (NOT ALL STORED IN TIME)");
    return acknowledged == 10000 && settled ? 0 : 1;
}
