// The 99th-percentile latency of normal clients while 300 slow sockets trickle header
// lines (one every 5 s, from other loopback addresses so that the per-address cap does
// not simply refuse them), beside the same clients without them in the same run. The
// server's resident size is printed after each phase.
//
//   bench/web_hostile [seconds per phase, default 10]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/peak_memory.h"
#include "bench/support/web_bench.h"
#include "platform/process.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/web_http_server.h"

namespace {

constexpr int kClients = 20;
constexpr int kSlowSockets = 300;

using Figures = bench::WebFigures;

// Normal clients fetching a small static file on keep-alive connections.
Figures Measure(int port, double seconds) {
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<long> failures{0};
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(30);
            while (std::chrono::steady_clock::now() < stopAt) {
                const auto start = std::chrono::steady_clock::now();
                auto result = client.Get("/small_fb.css");
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                if (!result || result->status >= 500) {
                    ++failures;
                    continue;
                }
                latencies[c].push_back(ms);
            }
        });
    }
    for (auto& t : clients) t.join();
    return bench::FiguresOf(latencies, seconds, failures);
}

// A socket from 127.0.1.<n> that has sent the request line only.
int SlowSocket(int port, int n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | static_cast<unsigned>(1 + n % 250));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    const char line[] = "GET /small_fb.css HTTP/1.1\r\n";
    ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
    return fd;
}

// Keeps kSlowSockets sockets trickling one header line every 5 s; a socket the server
// drops is replaced at once.
void Trickle(int port, const std::atomic<bool>& running) {
    std::vector<int> sockets;
    for (int i = 0; i < kSlowSockets; ++i) sockets.push_back(SlowSocket(port, i));
    while (running) {
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            const char line[] = "X-Slow: 1\r\n";
            if (sockets[i] < 0 || ::send(sockets[i], line, sizeof line - 1, MSG_NOSIGNAL) < 0) {
                if (sockets[i] >= 0) ::close(sockets[i]);
                sockets[i] = SlowSocket(port, static_cast<int>(i));
            }
        }
        for (int step = 0; step < 50 && running; ++step) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : sockets) {
        if (fd >= 0) ::close(fd);
    }
}

void Print(const char* name, const Figures& f) {
    std::printf("%-28s %8.0f requests/s  p99 %7.1f ms  failures %ld  resident %.0f MiB\n", name, f.requestsPerSecond,
                f.p99Ms, f.failures, bench::ResidentMiB());
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const bench::WebBenchFolder folder;
    folder.WriteWebFile("small_fb.css", 2000);

    TServerProperties properties(folder.WebData());
    properties.MimeTypes.Add(".css=text/css");
    TSessionManager sessions;
    // No database: static files of pages that need no login are the normal clients' load.
    TRequestDispatcher dispatcher(nullptr, &properties, &sessions, nullptr, nullptr);
    TWebHttpServer server(dispatcher);
    TWebListenOptions options;
    options.Port = 0;
    options.Address = "127.0.0.1";
    QString error;
    if (!server.Setup(options, &error) || !server.Start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    const Figures baseline = Measure(server.Port(), seconds);
    std::atomic<bool> trickling{true};
    std::thread attack([&] { Trickle(server.Port(), trickling); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Figures underAttack = Measure(server.Port(), seconds);
    trickling = false;
    attack.join();
    server.Stop();

    std::printf("normal clients %d, slow sockets %d\n", kClients, kSlowSockets);
    Print("baseline, no slow sockets:", baseline);
    Print("under 300 slow sockets:", underAttack);
    std::printf("(target: p99 under the slow sockets within 1 s; resident under 300 MiB)\n");
    return 0;
}
