// A real logger's upload while hostile peers hold connections: 400 peers that connect
// and then sit idle or trickle one byte now and then (standing for as many machines, so
// the limit per address is raised here). Prints the time of an upload of 10,000 points
// from connect to ACK beside the same upload with no other peers, measured in the same
// run. Target: within 1.5 times the baseline.
// Then 20 loggers upload 45 MB each at once: prints the collector's resident memory
// before (the baseline), at its peak during the uploads and once they have ended.
// Target: the peak below 300 MB, and back near the baseline afterwards.
//
//   bench/hostile_peers
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "collector/core/connection_threads.h"
#include "collector/core/station_table.h"
#include "collector/transports/tcp/tcp_server.h"
#include "bench/support/logger_peer.h"

namespace {

using bench::ConnectLoopback;
using bench::ReadUntil;
using bench::SendAll;

constexpr int kPeers = 400;
constexpr int kPoints = 10000;
constexpr int kRuns = 7;

QByteArray RecordLines() {
    QByteArray text = "L;T;Temperature;C\r\n";
    for (int i = 0; i < kPoints; ++i) {
        text += "D;2401" + QByteArray::number(10 + i / 1440 % 18) + QByteArray::number(10 + i / 60 % 24) +
                QByteArray::number(10 + i % 60) + "00.000;T;" + QByteArray::number(i % 100) + "\r\n";
    }
    return text;
}

// Milliseconds from connect to the ACK of one upload; -1 when it failed.
qint64 TimedUpload(quint16 port, const QByteArray& data, int run) {
    QElapsedTimer clock;
    clock.start();
    const int socket = ConnectLoopback(port);
    if (socket < 0 || !ReadUntil(socket, "\r\r")) {
        return -1;
    }
    const QByteArray line = "MODULE=QORV&SN=" + QByteArray::number(100 + run) +
                            "&USR=bench&PSW=pw&SIZE=" + QByteArray::number(data.size()) + "\r\n";
    if (!SendAll(socket, line + data)) {
        ::close(socket);
        return -1;
    }
    const bool acknowledged = ReadUntil(socket, "ACK");
    const qint64 elapsed = clock.elapsed();
    ::send(socket, "\r", 1, MSG_NOSIGNAL);
    ::close(socket);
    return acknowledged ? elapsed : -1;
}

qint64 Median(quint16 port, const QByteArray& data) {
    std::vector<qint64> times;
    for (int run = 0; run < kRuns; ++run) {
        times.push_back(TimedUpload(port, data, run));
    }
    std::sort(times.begin(), times.end());
    return times.front() < 0 ? -1 : times[times.size() / 2];
}

// The collector's TCP server on a loopback port with its own stations and connections;
// stopping waits (bounded) for every conversation to end.
struct BenchServer {
    explicit BenchServer(const TLoggerServerSettings& settings)
        : server(std::make_unique<TTCPCollectorServer>(nullptr, 0, settings, nullptr, nullptr, stations,
                                                       connections)),
          port(static_cast<quint16>(server->BoundPort())) {}
    ~BenchServer() {
        server.reset();
        connections.StopAll();
        for (int n = 0; n < 1000 && connections.Running() > 0; ++n) {
            QThread::msleep(10);
        }
    }

    TStationTable stations;
    TConnectionThreads connections;
    std::unique_ptr<TTCPCollectorServer> server;
    const quint16 port;
};

// The resident memory of this process in MB (VmRSS).
double ResidentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

constexpr int kLargeUploads = 20;
constexpr qint64 kLargeUploadBytes = 45LL * 1000 * 1000;

// One logger's upload of kLargeUploadBytes, sent from a small buffer; true once acknowledged.
bool LargeUpload(quint16 port, int number) {
    const int socket = ConnectLoopback(port);
    if (socket < 0 || !ReadUntil(socket, "\r\r")) {
        return false;
    }
    QByteArray all = "MODULE=QORV&SN=" + QByteArray::number(500 + number) +
                     "&USR=bench&PSW=pw&SIZE=" + QByteArray::number(kLargeUploadBytes) + "\r\n";
    const QByteArray block(64 * 1024, 'x');
    bool sentAll = ::send(socket, all.constData(), all.size(), MSG_NOSIGNAL) == all.size();
    for (qint64 sent = 0; sentAll && sent < kLargeUploadBytes;) {
        const qint64 length = std::min<qint64>(block.size(), kLargeUploadBytes - sent);
        const ssize_t n = ::send(socket, block.constData(), static_cast<size_t>(length), MSG_NOSIGNAL);
        sentAll = n > 0;
        sent += n;
    }
    const bool acknowledged = sentAll && ReadUntil(socket, "ACK");
    ::send(socket, "\r", 1, MSG_NOSIGNAL);
    ::close(socket);
    return acknowledged;
}

// Prints the memory figures of kLargeUploads concurrent uploads; false when one failed.
bool LargeUploadsMemory(const TLoggerServerSettings& settings) {
    BenchServer bench(settings);
    const quint16 port = bench.port;
    const double before = ResidentMegabytes();
    std::atomic<bool> done{false};
    std::atomic<double> peak{before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), ResidentMegabytes());
            QThread::msleep(20);
        }
    });
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> loggers;
    for (int i = 0; i < kLargeUploads; ++i) {
        loggers.emplace_back([&, i] { acknowledged += LargeUpload(port, i) ? 1 : 0; });
    }
    for (std::thread& logger : loggers) {
        logger.join();
    }
    QThread::msleep(1000);  // the conversations end and the accept loop frees them
    const double after = ResidentMegabytes();
    done = true;
    sampler.join();

    std::printf("%d concurrent uploads of %lld MB, resident memory\n", kLargeUploads,
                static_cast<long long>(kLargeUploadBytes / 1000000));
    std::printf("  before (baseline): %.0f MB\n", before);
    std::printf("  peak: %.0f MB (target below 300 MB)\n", peak.load());
    std::printf("  after they ended: %.0f MB\n", after);
    std::printf("  acknowledged: %d of %d\n", acknowledged.load(), kLargeUploads);
    return acknowledged == kLargeUploads;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    qputenv("QORV_PROGRAM_DIR", folder.path().toUtf8());
    qputenv("QORV_CONFIG_DIR", folder.filePath(QStringLiteral("config")).toUtf8());

    TLoggerServerSettings settings;
    settings.ImportDirectory = folder.filePath(QStringLiteral("import"));
    QDir().mkpath(settings.ImportDirectory);
    settings.TcpUser = QStringLiteral("bench");
    settings.TcpPassword = QStringLiteral("pw");
    settings.MaxConnectionsPerAddress = kPeers + 50;  // the peers stand for 400 machines
    settings.Timeouts.ChallengeDelayMs = 0;
    auto bench = std::make_unique<BenchServer>(settings);
    const quint16 port = bench->port;
    const QByteArray data = RecordLines();

    const qint64 baseline = Median(port, data);

    // The hostile crowd: half idle, half trickling a byte every second.
    std::vector<int> peers;
    for (int i = 0; i < kPeers; ++i) {
        const int socket = ConnectLoopback(port);
        if (socket >= 0) {
            peers.push_back(socket);
        }
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (size_t i = 0; i < peers.size(); i += 2) {
                ::send(peers[i], "M", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            for (int n = 0; n < 10 && !stop; ++n) {
                QThread::msleep(100);
            }
        }
    });
    QThread::msleep(200);
    const qint64 underLoad = Median(port, data);
    stop = true;
    trickle.join();
    for (const int socket : peers) {
        ::close(socket);
    }
    bench.reset();

    std::printf("upload of %d points, median of %d runs\n", kPoints, kRuns);
    std::printf("  no other peers (baseline): %lld ms\n", static_cast<long long>(baseline));
    std::printf("  with %zu idle or trickling peers: %lld ms\n", peers.size(),
                static_cast<long long>(underLoad));
    if (baseline > 0 && underLoad > 0) {
        std::printf("  ratio: %.2f (target at most 1.5)\n", static_cast<double>(underLoad) / baseline);
    }
    const bool large = LargeUploadsMemory(settings);
    return baseline > 0 && underLoad > 0 && large ? 0 : 1;
}
