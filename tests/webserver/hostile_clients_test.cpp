// Clients that trickle headers, flood them, hold idle sockets, flood requests without a
// cookie, send large bodies, guess passwords or hold the gateway's collector links: the
// server drops them at their bounds, stays small, and keeps serving a normal client and
// a logged-in one meanwhile. Hostile clients come from 127.0.0.2 (and .3, .4), the
// others from 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <memory>
#include <vector>

#include "platform/process.h"
#include "tests/webserver/collector_relay_fixture.h"
#include "webserver/core/connection_gate.h"
#include "webserver/relay/collector_link.h"

using namespace qorv::testing;

namespace {

constexpr const char* kHostile = "127.0.0.2";

// A client socket from a chosen loopback address, written and read by hand.
class RawClient {
public:
    RawClient(const char* from, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // What comes until the server closes or `waitMs` pass; `closed` tells which.
    std::string Read(int waitMs, bool* closed = nullptr) {
        std::string got;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const int left = waitMs - static_cast<int>(clock.elapsed());
            pollfd entry{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, left) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return got;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        if (closed) *closed = false;
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string StatusLineOf(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

class HostileClientsTest : public WebServerTest {
protected:
    TWebListenOptions ShortBounds() {
        TWebListenOptions options;
        options.HeaderTimeout = std::chrono::milliseconds(800);
        options.ConnectionsPerAddress = 40;
        options.PageBodyBytes = 64 * 1024;
        options.MaxRequestBytes = 1024 * 1024;
        return options;
    }
    // The normal client: a static page from 127.0.0.1, answered (with the login's 401).
    bool NormalClientServed() {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(1);
        client.set_read_timeout(1);
        auto result = client.Get("/index.htm");
        return result && result->status == 401;
    }
    // The logged-in client: its page comes whole.
    static bool LoggedInServed(Browser& user) {
        auto result = user.Get("/index.htm");
        return result && result->status == 200 && result->body.find("index page") != std::string::npos;
    }
    Browser LoggedInUser() {
        Browser user = NewBrowser();
        EXPECT_TRUE(user.LogIn("ADMINISTRATOR", kAdminPassword));
        return user;
    }
};

// Header lines of a raw reply.
std::vector<std::string> HeaderLines(const std::string& reply, const std::string& name) {
    std::vector<std::string> values;
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (line.compare(0, name.size() + 2, name + ": ") == 0) values.push_back(line.substr(name.size() + 2));
    }
    return values;
}

TEST_P(HostileClientsTest, SlowHeadersAreDroppedAtTheirDeadlineWhileOthersAreServed) {
    StartServer(ShortBounds());
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 60; ++i) {
        slow.push_back(std::make_unique<RawClient>(kHostile, port));
        ASSERT_TRUE(slow.back()->Connected());
        slow.back()->Send("GET /index.htm HTTP/1.1\r\n");
    }
    // One header line every 200 ms: each read is quick, the header never ends.
    int refusedAtOnce = 0;
    for (int round = 0; round < 3; ++round) {
        for (auto& client : slow) client->Send("X-Slow: 1\r\n");
        EXPECT_TRUE(NormalClientServed()) << "round " << round;
        QThread::msleep(200);
    }
    EXPECT_LE(server->ConnectionCount(kHostile), 40) << "connections per address are capped";
    for (auto& client : slow) {
        bool closed = false;
        const std::string reply = client->Read(3000, &closed);
        EXPECT_TRUE(closed);
        const std::string status = StatusLineOf(reply);
        // A refused socket that went on writing may have lost its 503 to the reset.
        refusedAtOnce += status.find(" 408 ") == std::string::npos ? 1 : 0;
        EXPECT_TRUE(status.empty() || status.find(" 408 ") != std::string::npos || status.find(" 503 ") != std::string::npos)
            << status;
    }
    EXPECT_EQ(refusedAtOnce, 20) << "beyond the 40 of one address";
    EXPECT_TRUE(NormalClientServed());
}

TEST_P(HostileClientsTest, HeaderFloodsAndLargeBodiesAreRefusedBeforeTheyAreHeld) {
    StartServer(ShortBounds());
    Browser user = LoggedInUser();
    const std::uint64_t before = qorv::platform::ResidentMemoryBytes();
    const std::string loggerLogin =
        "User-Agent: qorv/1.0\r\nAuthorization: " + httplib::make_basic_authentication_header("LOGGER", "x").second;
    const struct {
        const char* name;
        std::string request;
        const char* status;  // empty: the connection is simply closed
    } cases[] = {
        {"many header lines",
         "GET /index.htm HTTP/1.1\r\n" +
             [] {
                 std::string lines;
                 for (int i = 0; i < 200; ++i) lines += "X-Flood: " + std::to_string(i) + "\r\n";
                 return lines;
             }() + "\r\n",
         " 400 "},
        {"one huge header line", "GET /index.htm HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n", ""},
        {"a page post above its limit", "POST /index.htm HTTP/1.1\r\nContent-Length: 16000000\r\n\r\n", " 413 "},
        {"an upload above the loggers' limit",
         "POST /datacollector/upload HTTP/1.1\r\n" + loggerLogin + "\r\nContent-Length: 2000000\r\n\r\n", " 413 "},
        // Refused on their headers, before a byte of their bodies is sent.
        {"a logger's upload without credentials",
         "POST /index.htm HTTP/1.1\r\nUser-Agent: qorv/1.0\r\nContent-Length: 900000\r\n\r\n", " 401 "},
        {"a logger's chunked upload without credentials",
         "POST /index.htm HTTP/1.1\r\nUser-Agent: qorv/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", " 401 "},
        {"a chunked page post above its limit",
         "POST /index.htm HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             [] {
                 std::string chunks;
                 for (int i = 0; i < 20; ++i) chunks += "1000\r\n" + std::string(4096, 'b') + "\r\n";
                 return chunks;
             }(),
         " 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(kHostile, port);
        ASSERT_TRUE(client.Connected());
        client.Send(c.request);
        bool closed = false;
        const std::string reply = client.Read(3000, &closed);
        EXPECT_TRUE(closed);
        if (*c.status) {
            EXPECT_NE(StatusLineOf(reply).find(c.status), std::string::npos) << StatusLineOf(reply);
            // The reply says what the server does: it closes.
            EXPECT_EQ(HeaderLines(reply, "Connection"), std::vector<std::string>{"close"});
            EXPECT_TRUE(HeaderLines(reply, "Keep-Alive").empty());
        }
        EXPECT_TRUE(LoggedInServed(user));
    }

    // Six connections flooding a million header lines each: read no further than the cap.
    std::vector<std::thread> floods;
    for (int i = 0; i < 6; ++i) {
        floods.emplace_back([this] {
            RawClient client(kHostile, port);
            client.Send("GET /index.htm HTTP/1.1\r\n");
            const std::string lines = [] {
                std::string block;
                for (int j = 0; j < 1000; ++j) block += "X-Flood: 1\r\n";
                return block;
            }();
            for (int j = 0; j < 1000 && client.Send(lines); ++j) {
            }
        });
    }
    EXPECT_TRUE(LoggedInServed(user));
    for (auto& flood : floods) flood.join();
    EXPECT_LT(qorv::platform::ResidentMemoryBytes(), before + 64 * 1024 * 1024);
    // A body within the page limit still passes the HTTP layer.
    RawClient small(kHostile, port);
    small.Send("POST /index.htm HTTP/1.1\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789");
    EXPECT_NE(StatusLineOf(small.Read(3000)).find(" 401 "), std::string::npos);
}

// Guessed passwords: after a few failures the address (and the address with the user)
// is held back, even the right password from it is refused unchecked meanwhile, while
// the same user's right password from an address without failures is taken. Every
// checked failure is logged, the refusals once per run.
TEST_P(HostileClientsTest, RepeatedFailedLoginsAreHeldBackAndLogged) {
    MakeDispatcher();
    QStringList logged;
    QMutex logMutex;
    dispatcher->LoginGuards().WriteLog = [&](const QString& line) {
        QMutexLocker lock(&logMutex);
        logged << line;
    };
    // Long enough that a loaded machine still tries the right password inside the hold.
    constexpr int kHoldMs = 3000;
    dispatcher->LoginGuards().WebAddressUsers.SetHoldTimes(kHoldMs, kHoldMs);
    dispatcher->LoginGuards().WebAddresses.SetHoldTimes(kHoldMs, kHoldMs);
    StartServer(ShortBounds());
    Browser user = LoggedInUser();
    for (int i = 0; i < 16; ++i) {
        Browser guesser = NewBrowser();
        EXPECT_FALSE(guesser.LogIn("SMITH", "guess" + std::to_string(i)));
    }
    Browser rightPassword = NewBrowser();
    EXPECT_FALSE(rightPassword.LogIn("SMITH", "Sm1th")) << "held back, not checked";
    EXPECT_TRUE(LoggedInServed(user)) << "a session logged in before stays";
    {
        QMutexLocker lock(&logMutex);
        EXPECT_GE(logged.filter("Failed web login of user \"SMITH\" from 127.0.0.1").size(), 5);
        EXPECT_EQ(logged.filter("refused unchecked").size(), 1) << "one line for the run: " << logged.join('\n').toStdString();
    }
    // The same user from an address that has not failed is checked, and let in.
    const std::string other = RawRequest(kHostile, port,
                                         "GET /index.htm?user=SMITH&password=Sm1th HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(StatusLineOf(other).find(" 200 "), std::string::npos) << StatusLineOf(other);
    // Once the hold is over, the right password is taken again.
    QThread::msleep(kHoldMs + 100);
    Browser afterHold = NewBrowser();
    EXPECT_TRUE(afterHold.LogIn("SMITH", "Sm1th"));
}

// A flood of requests without a cookie: the sessions made for their challenges go at
// once (and strangers' sessions only ever make room for strangers'), and a Digest login
// challenged before it is still taken: its nonce needs no session.
TEST_P(HostileClientsTest, CookielessFloodPushesOutNeitherLoggedInUsersNorPendingLogins) {
    sessions = std::make_unique<TSessionManager>(std::chrono::hours(1), 40, 20);
    StartServer(ShortBounds());
    Browser user = LoggedInUser();
    Browser pending = NewBrowser();
    const std::string nonce = NonceOf(pending.Get("/index.htm"));
    ASSERT_FALSE(nonce.empty());
    for (int i = 0; i < 200; ++i) {
        const std::string reply =
            RawRequest(kHostile, port, "GET /recentvalues.xml?locid=101 HTTP/1.1\r\nConnection: close\r\n\r\n");
        ASSERT_NE(StatusLineOf(reply).find(" 401 "), std::string::npos) << StatusLineOf(reply);
        if (i % 40 == 0) EXPECT_TRUE(LoggedInServed(user)) << "request " << i;
    }
    EXPECT_LE(sessions->Count(), 40u);
    EXPECT_TRUE(LoggedInServed(user));
    EXPECT_TRUE(pending.cookie.empty()) << "a challenge keeps no session";
    EXPECT_LE(sessions->Count(), 2u) << "nor do the flood's";
    const std::string answer = DigestHeader("SMITH", "Sm1th", nonce, "/index.htm");
    auto answered = pending.Get("/index.htm", {{"Authorization", answer}});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    Browser replay = NewBrowser();
    EXPECT_EQ(replay.Get("/index.htm", {{"Authorization", answer}})->status, 401) << "a nonce counts once";
}

// Sockets that never send a byte, beyond the cap of open connections: the ones that
// have waited longest are closed for new ones, so a logged-in user is still served.
TEST_P(HostileClientsTest, IdleSocketsAtTheOpenCapMakeRoomForNewConnections) {
    TWebListenOptions options = ShortBounds();
    options.HeaderTimeout = std::chrono::seconds(60);
    options.OpenConnections = 30;
    StartServer(options);
    Browser user = LoggedInUser();
    const char* const from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 60; ++i) {
        idle.push_back(std::make_unique<RawClient>(from[i % 3], port));
        ASSERT_TRUE(idle.back()->Connected());
        if (i % 10 == 9) EXPECT_TRUE(LoggedInServed(user)) << "after " << i + 1 << " idle sockets";
    }
    bool closed = false;
    EXPECT_EQ(idle.front()->Read(5000, &closed), "");
    EXPECT_TRUE(closed) << "the longest waiting goes";
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(LoggedInServed(user)) << "request " << i;
    EXPECT_LE(server->ConnectionCount(), 30);
    idle.back()->Read(100, &closed);
    EXPECT_FALSE(closed) << "the newest stays";

    // Without a set cap it follows the descriptor limit, raised as far as allowed.
    EXPECT_GE(TConnectionGate::OpenConnectionsFor(900), 900);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_GE(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, TConnectionGate::kMostOpen));
}

// Many ranges of one reply, without a login: the reply is the page once, never once per
// range.
TEST_P(HostileClientsTest, ManyRangesDoNotMultiplyTheReply) {
    StartServer(ShortBounds());
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 1500; ++i) ranges += ",0-";
    const std::string many = RawRequest(kHostile, port,
                                        "GET /index.htm HTTP/1.1\r\nRange: " + ranges + "\r\nConnection: close\r\n\r\n");
    ASSERT_FALSE(many.empty());
    EXPECT_LT(many.size(), 4096u) << StatusLineOf(many);
    EXPECT_EQ(many.find("multipart/byteranges"), std::string::npos);
}

// What a reply announces about its connection is what the server does with it: the
// idle wait of its options and the requests still taken, then "Connection: close" on
// the last one, after which the server closes.
TEST_P(HostileClientsTest, RepliesAnnounceTheConnectionsRealIdleWaitAndRequestsLeft) {
    TWebListenOptions options = ShortBounds();
    options.KeepAliveTimeout = std::chrono::milliseconds(7500);
    options.KeepAliveMaxCount = 3;
    StartServer(options);
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.Connected());
    const std::vector<std::vector<std::string>> expected = {{"timeout=7, max=2"}, {"timeout=7, max=1"}, {}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(client.Send("GET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n"));
        bool closed = false;
        const std::string reply = client.Read(i + 1 < expected.size() ? 700 : 3000, &closed);
        ASSERT_NE(StatusLineOf(reply).find(" 401 "), std::string::npos) << "request " << i + 1 << ": " << reply;
        EXPECT_EQ(HeaderLines(reply, "Keep-Alive"), expected[i]) << "request " << i + 1;
        EXPECT_EQ(closed, i + 1 == expected.size()) << "request " << i + 1;
        if (i + 1 == expected.size()) EXPECT_EQ(HeaderLines(reply, "Connection"), std::vector<std::string>{"close"});
    }
}

QORV_INSTANTIATE_DATABASE_TEST(HostileClientsTest);

// The gateway's links to the data collector under hostile clients.
class HostileLoggersTest : public CollectorRelayTest {
protected:
    static std::string UploadRequest(const std::string& password) {
        const std::string body = "Date;Time;Level\r\nDD.MM.YYYY;hh:nn:ss;m\r\nDate;Time;LVL\r\n15.01.2024;10:30:00;5\r\n";
        const auto login = httplib::make_basic_authentication_header(kCollectorUser, password);
        return "POST /upload HTTP/1.1\r\nUser-Agent: QORV/V1.23B045 (GPRS)\r\nX-DeviceSN: 1234\r\n" + login.first +
               ": " + login.second + "\r\nContent-Type: text/csv\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    bool RealUploadAccepted() {
        Browser logger = NewBrowser();
        httplib::Headers headers = {{"User-Agent", "QORV/V1.23B045 (GPRS)"}, {"X-DeviceSN", "1234"}};
        headers.insert(httplib::make_basic_authentication_header(kCollectorUser, kCollectorPassword));
        auto result = logger.Send("POST", "/upload", "Date;Time;Level\r\n", headers, "text/csv");
        return result && result->status == 200;
    }
};

TEST_P(HostileLoggersTest, CookielessGatewayRequestsHoldFewLinksAndOnlyBriefly) {
    sessions->SetCollectorLinkLimits(std::chrono::milliseconds(300), std::chrono::seconds(60));
    for (int i = 0; i < 40; ++i) {
        const std::string reply =
            RawRequest(kHostile, port, "GET /datacollector/stream HTTP/1.1\r\nConnection: close\r\n\r\n");
        const std::string status = StatusLineOf(reply);
        EXPECT_TRUE(status.find(" 401 ") != std::string::npos || status.find(" 404 ") != std::string::npos) << status;
        EXPECT_EQ(HeaderLines(reply, "Content-Type"), std::vector<std::string>{"text/plain"}) << "a refusal is text";
    }
    EXPECT_LE(CollectorLinkCount(kHostile), kCollectorLinksPerClient);
    EXPECT_TRUE(RealUploadAccepted()) << "another client still reaches the collector";
    QElapsedTimer clock;
    clock.start();
    while (CollectorLinkCount() > 0 && clock.elapsed() < 60000) QThread::msleep(20);
    EXPECT_EQ(CollectorLinkCount(), 0) << "links without a login end, and idle ones";
}

TEST_P(HostileLoggersTest, FailedUploadsOfOneClientDoNotLockOutTheOthers) {
    // Held back longer than the test takes on a busy machine.
    dispatcher->LoginGuards().GatewayAddresses.SetHoldTimes(60000, 60000);
    for (int i = 0; i < 8; ++i) {
        const std::string reply = RawRequest(kHostile, port, UploadRequest("wrong"));
        EXPECT_NE(StatusLineOf(reply).find(" 401 "), std::string::npos) << StatusLineOf(reply);
    }
    EXPECT_TRUE(dispatcher->LoginGuards().GatewayAddresses.HeldBack(kHostile));
    EXPECT_TRUE(RealUploadAccepted());
    EXPECT_NE(StatusLineOf(RawRequest(kHostile, port, UploadRequest(kCollectorPassword))).find(" 401 "),
              std::string::npos)
        << "the guessing client stays held back";
}

QORV_INSTANTIATE_DATABASE_TEST(HostileLoggersTest);

}  // namespace
