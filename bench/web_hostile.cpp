// A logged-in user's requests while the server is attacked, beside the same user's
// requests on a quiet server in the same run: requests/s and 99th-percentile latency
// of a few logged-in clients fetching recentvalues.xml, quiet and beside each attack,
// with the ratio of the p99s, refused or failed requests, and the server's resident
// size (its peak during the attack, before it and 10 s after it). The attacks, from
// other loopback addresses so that the per-address cap does not simply refuse them:
//   - 300 slow sockets trickling header lines (one every 5 s);
//   - a cookie-less flood: 50 keep-alive connections asking for recentvalues.xml
//     without a cookie, as fast as the server answers;
//   - 2,000 idle sockets from 40 addresses that never send a byte, reopened when closed;
//   - password guessing for ADMINISTRATOR from 40 addresses, while the administrator
//     also logs in afresh from an address without failures every 200 ms;
//   - 40 clients posting chunked logger uploads (64 KB chunks) without credentials.
// Then the same on PostgreSQL when QORV_TEST_PG holds a connection string. The server
// runs in a process of its own (this program again, with "--serve"), so that its
// resident size is its own and not the attackers'.
//
//   bench/web_hostile [seconds per phase, default 10]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_database.h"
#include "bench/support/web_bench.h"
#include "bench/support/web_location.h"
#include "platform/process.h"
#include "webserver/core/login_guards.h"

namespace {

constexpr int kUsers = 4;
constexpr int kTags = 50;
constexpr const char* kPage = "/recentvalues.xml?locid=101";

using Clock = std::chrono::steady_clock;
using Figures = bench::WebFigures;

// The logged-in clients, each on its keep-alive connection from 127.0.0.1.
Figures MeasureUsers(int port, double seconds) {
    std::vector<std::vector<double>> latencies(kUsers);
    std::atomic<long> failures{0};
    std::vector<httplib::Headers> logins(kUsers);
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int c = 0; c < kUsers; ++c) {
        clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        clients.back()->set_keep_alive(true);
        clients.back()->set_read_timeout(30);
        logins[c] = bench::LogInAsAdministrator(*clients.back());
    }
    const auto stopAt = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::vector<std::thread> threads;
    for (int c = 0; c < kUsers; ++c) {
        threads.emplace_back([&, c] {
            while (Clock::now() < stopAt) {
                const auto start = Clock::now();
                auto result = clients[c]->Get(kPage, logins[c]);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!result || result->status != 200) {
                    ++failures;
                    continue;
                }
                latencies[c].push_back(ms);
            }
        });
    }
    for (auto& t : threads) t.join();
    return bench::FiguresOf(latencies, seconds, failures);
}

// A socket from 127.<block>.<n / 250>.<1 + n % 250> to the server; -1 when it failed.
int Connect(int port, unsigned block, int n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | (block << 16) | (static_cast<unsigned>(n / 250) << 8) |
                                  static_cast<unsigned>(1 + n % 250));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one reply (header and a Content-Length body) within 10 s; its status, 0 when the
// connection failed, closed or the reply did not come.
int ReadReply(int fd, bool* closes = nullptr) {
    std::string got;
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::size_t headEnd = std::string::npos;
    std::size_t want = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = got.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::size_t length = got.find("Content-Length: ");
                want = headEnd + 4 + (length < headEnd ? std::stoul(got.substr(length + 16)) : 0);
                if (closes) *closes = got.find("Connection: close") < headEnd;
            }
        }
        if (headEnd != std::string::npos && got.size() >= want) break;
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, left) <= 0) return 0;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return 0;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got.size() > 12 ? std::atoi(got.c_str() + 9) : 0;
}

// `clients` threads sending `request(n)` again and again on keep-alive connections from
// 127.<block>.x.y (a connection the server closes is opened again); counts the requests.
void RequestLoop(int port, unsigned block, int clients, int addresses, const std::function<std::string(long)>& request,
                 const std::atomic<bool>& running, std::atomic<long>& count) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            int fd = -1;
            for (long n = 0; running; ++n) {
                if (fd < 0) fd = Connect(port, block, c % addresses);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                bool closes = false;
                const bool answered = SendAll(fd, request(n)) && ReadReply(fd, &closes) != 0;
                if (answered) ++count;
                if (!answered || closes) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0) ::close(fd);
        });
    }
    for (auto& t : threads) t.join();
}

// `count` sockets from `addresses` addresses that send `opening` (possibly nothing) and
// then `trickle` every 5 s; a socket the server closes is opened again at once.
void HoldSockets(int port, unsigned block, int count, int addresses, const std::string& opening,
                 const std::string& trickle, const std::atomic<bool>& running) {
    std::vector<int> sockets(static_cast<std::size_t>(count), -1);
    const auto open = [&](std::size_t i) {
        sockets[i] = Connect(port, block, static_cast<int>(i) % addresses);
        if (sockets[i] >= 0 && !opening.empty()) SendAll(sockets[i], opening);
    };
    for (std::size_t i = 0; i < sockets.size(); ++i) open(i);
    auto nextTrickle = Clock::now();
    while (running) {
        std::vector<pollfd> entries;
        for (int fd : sockets) entries.push_back(pollfd{fd, POLLIN, 0});
        ::poll(entries.data(), entries.size(), 100);
        const bool trickleNow = !trickle.empty() && Clock::now() >= nextTrickle;
        if (trickleNow) nextTrickle = Clock::now() + std::chrono::seconds(5);
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            const bool gone = sockets[i] < 0 || (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ||
                              (trickleNow && !SendAll(sockets[i], trickle));
            if (!gone) continue;
            if (sockets[i] >= 0) ::close(sockets[i]);
            open(i);
        }
    }
    for (int fd : sockets) {
        if (fd >= 0) ::close(fd);
    }
}

struct Attack {
    const char* name;
    // Runs until `running` turns false; adds what it did to `count`.
    std::function<void(int port, const std::atomic<bool>& running, std::atomic<long>& count)> run;
};

std::vector<Attack> Attacks() {
    const std::string loggerHead = "POST /index.htm HTTP/1.1\r\nHost: x\r\nUser-Agent: qorv/1.0\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n";
    return {
        {"300 slow sockets",
         [](int port, const std::atomic<bool>& running, std::atomic<long>&) {
             HoldSockets(port, 1, 300, 250, "GET /small.css HTTP/1.1\r\n", "X-Slow: 1\r\n", running);
         }},
        {"cookie-less flood, 50 conns",
         [](int port, const std::atomic<bool>& running, std::atomic<long>& count) {
             RequestLoop(port, 2, 50, 5, [](long) { return std::string("GET ") + kPage + " HTTP/1.1\r\nHost: x\r\n\r\n"; },
                         running, count);
         }},
        {"2,000 idle sockets",
         [](int port, const std::atomic<bool>& running, std::atomic<long>&) {
             HoldSockets(port, 3, 2000, 40, std::string(), std::string(), running);
         }},
        {"password guessing, 40 addrs",
         [](int port, const std::atomic<bool>& running, std::atomic<long>& count) {
             RequestLoop(port, 4, 40, 40,
                         [](long n) {
                             return "GET /index.htm?user=ADMINISTRATOR&password=guess" + std::to_string(n) +
                                    " HTTP/1.1\r\nHost: x\r\n\r\n";
                         },
                         running, count);
         }},
        {"chunked bodies, 40 clients",
         [loggerHead](int port, const std::atomic<bool>& running, std::atomic<long>& count) {
             const std::string chunk = "10000\r\n" + std::string(65536, 'c') + "\r\n";
             std::vector<std::thread> threads;
             for (int c = 0; c < 40; ++c) {
                 threads.emplace_back([&, c] {
                     while (running) {
                         const int fd = Connect(port, 5, c);
                         if (fd < 0) continue;
                         // Streams chunks until the server answers or closes (at most 32 MB).
                         bool ok = SendAll(fd, loggerHead);
                         for (int i = 0; ok && i < 512 && running; ++i) {
                             pollfd entry{fd, POLLIN, 0};
                             if (::poll(&entry, 1, 0) > 0) break;
                             ok = SendAll(fd, chunk);
                         }
                         if (ReadReply(fd) != 0) ++count;
                         ::close(fd);
                     }
                 });
             }
             for (auto& t : threads) t.join();
         }},
    };
}

void PrintHeading() {
    std::printf("%-30s %8s %8s %6s %8s %9s %9s %10s  %s\n", "phase", "req/s", "p99 ms", "x quiet", "refused",
                "peak MiB", "before", "10 s after", "attack");
}

// The server process: its pid, port and the pipes to ask it for its log line count.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    FILE* commands = nullptr;
    FILE* answers = nullptr;

    // A /proc/<pid>/status figure, MiB.
    double StatusMiB(const std::string& key) const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
        }
        return 0;
    }
    double ResidentMiB() const { return StatusMiB("VmRSS:"); }
    double PeakMiB() const { return StatusMiB("VmHWM:"); }
    void ResetPeak() const { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }
    // The server's log lines since the last call.
    long TakeLogLines() const {
        std::fprintf(commands, "count\n");
        std::fflush(commands);
        long lines = 0;
        return std::fscanf(answers, "%ld", &lines) == 1 ? lines : -1;
    }
    ~ServerProcess() {
        if (commands) std::fclose(commands);  // the server ends at the end of its input
        if (answers) std::fclose(answers);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

bool StartServerProcess(ServerProcess& server, const QString& connection, const QString& webData) {
    int toServer[2], fromServer[2];
    if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) return false;
    const QByteArray connectionText = connection.toLocal8Bit();
    const QByteArray webDataText = webData.toLocal8Bit();
    server.pid = ::fork();
    if (server.pid == 0) {
        ::dup2(toServer[0], 0);
        ::dup2(fromServer[1], 1);
        ::close(toServer[1]);
        ::close(fromServer[0]);
        ::execl("/proc/self/exe", "web_hostile", "--serve", connectionText.constData(), webDataText.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);
    server.commands = ::fdopen(toServer[1], "w");
    server.answers = ::fdopen(fromServer[0], "r");
    return server.pid > 0 && std::fscanf(server.answers, "%d", &server.port) == 1 && server.port > 0;
}

// The server's side: answers on a free port (written to standard output), counts its log
// lines and tells them on "count", and ends with its standard input.
int Serve(const QString& connection, const QString& webData) {
    InitRegistryAndServiceNames();  // the folder's registry (QORV_CONFIG_DIR, inherited)
    auto db = qorv::bench::Connect(connection);
    if (!db) return 1;
    // The logged-in clients and the fresh logins keep their sessions (per-user cap).
    bench::TBenchWebServer web(connection, *db, webData, 100);
    std::atomic<long> logLines{0};
    web.dispatcher.LoginGuards().WriteLog = [&logLines](const QString&) { ++logLines; };
    if (!web.Start()) return 1;
    std::printf("%d\n", web.Port());
    std::fflush(stdout);
    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        std::printf("%ld\n", logLines.exchange(0));
        std::fflush(stdout);
    }
    web.Stop();
    return 0;
}

int RunOn(bool postgres, const bench::WebBenchFolder& folder, double seconds) {
    qorv::bench::TBenchDatabase store(postgres, "web_hostile");
    if (!store.Database()) return 1;
    TVardelDatabase& db = *store.Database();
    if (!bench::PrepareWebLocation(db, kTags)) {
        std::fprintf(stderr, "cannot prepare the database: %s\n", qPrintable(db.LastError));
        return 1;
    }
    folder.WriteWebFile("small.css", 2000);
    ServerProcess server;
    if (!StartServerProcess(server, store.ConnectionString(), folder.WebData())) {
        std::fprintf(stderr, "the server process did not start\n");
        return 1;
    }
    const int port = server.port;

    std::printf("\n%s: %d logged-in clients fetching %s on keep-alive connections\n", store.Name().c_str(), kUsers,
                kPage);
    PrintHeading();
    const Figures quiet = MeasureUsers(port, seconds);
    std::printf("%-30s %8.0f %8.1f %6s %8ld %9.0f %9s %10s\n", "quiet", quiet.requestsPerSecond, quiet.p99Ms, "1.0",
                quiet.failures, server.ResidentMiB(), "", "");
    bool goalsMet = quiet.failures == 0;
    for (const Attack& attack : Attacks()) {
        const double before = server.ResidentMiB();
        server.ResetPeak();
        server.TakeLogLines();
        std::atomic<bool> running{true};
        std::atomic<long> count{0};
        std::thread attacker([&] { attack.run(port, running, count); });
        // Fresh logins of the administrator from an address without failures.
        std::atomic<long> logins{0}, loginsRefused{0};
        std::thread loginner([&] {
            while (running) {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(30);
                auto result = client.Get((std::string("/index.htm?user=ADMINISTRATOR&password=") + bench::kWebPassword).c_str());
                ++logins;
                if (!result || result->status != 200) ++loginsRefused;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the attack under way
        const Figures under = MeasureUsers(port, seconds);
        running = false;
        attacker.join();
        loginner.join();
        const double peak = server.PeakMiB();
        const long logLines = server.TakeLogLines();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double after = server.ResidentMiB();
        const double ratio = quiet.p99Ms > 0 ? under.p99Ms / quiet.p99Ms : 0;
        std::printf("%-30s %8.0f %8.1f %6.1f %8ld %9.0f %9.0f %10.0f  %.0f attack requests/s answered, fresh logins "
                    "refused %ld of %ld, %ld log lines\n",
                    attack.name, under.requestsPerSecond, under.p99Ms, ratio, under.failures, peak, before, after,
                    count / (seconds + 1), loginsRefused.load(), logins.load(), logLines);
        std::fflush(stdout);
        goalsMet = goalsMet && ratio <= 3 && under.failures == 0 && loginsRefused == 0 && peak < 300 &&
                   after < before + 10;
    }
    std::printf("(goals: p99 beside each attack within 3x quiet, nothing refused, peak under 300 MiB, 10 s after "
                "within 10 MiB of before: %s)\n",
                goalsMet ? "met" : "NOT met");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc == 4 && std::string(argv[1]) == "--serve") return Serve(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    // The attackers' sockets live in this process too.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const bench::WebBenchFolder folder;
    int failed = RunOn(false, folder, seconds);
    if (qorv::bench::ServerConfigured()) failed |= RunOn(true, folder, seconds);
    return failed;
}
