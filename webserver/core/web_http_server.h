#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}
class TRequestDispatcher;
class TConnectionGate;

// How the server listens. Every limit bounds what a client can make it hold.
struct TWebListenOptions {
    QString Address;  // empty: every local address
    int Port = 80;    // 0: any free port (the caller reads Port() afterwards)
    bool Https = false;
    QString CertFile;
    QString KeyFile;
    QString RootCertFile;
    // Handlers may block for minutes (reports, charts) while keep-alive connections wait
    // for their next request, so the pool is large; connections beyond it queue, and the
    // queue's cap makes the listener wait (the kernel's backlog takes the rest).
    int Threads = 128;
    int QueueLimit = 512;
    std::chrono::milliseconds ReadTimeout{20000};
    // A client that does not take the reply within this time is dropped.
    std::chrono::milliseconds WriteTimeout{120000};
    std::chrono::milliseconds KeepAliveTimeout{10000};
    int KeepAliveMaxCount = 1000;
    // A request's header must come whole within HeaderTimeout of its first byte, and
    // the request within RequestTimeout; the header is capped in bytes and lines.
    std::chrono::milliseconds HeaderTimeout{10000};
    std::chrono::milliseconds RequestTimeout{120000};
    std::size_t MaxHeaderBytes = 16 * 1024;
    int MaxHeaderLines = 100;
    // Bodies: kilobytes for pages and posts, the loggers' uploads up to MaxRequestBytes,
    // and the bodies above PageBodyBytes together up to LargeBodyBudget.
    std::size_t PageBodyBytes = 64 * 1024;
    std::size_t MaxRequestBytes = 16 * 1024 * 1024;
    std::size_t LargeBodyBudget = 64 * 1024 * 1024;
    // Open connections per client address; connections running a request in all.
    int ConnectionsPerAddress = 64;
    int Connections = 900;
    // Open connections in all, most waiting for a request header (each costs a
    // descriptor): at the cap the one that has waited longest is closed for a new one.
    // 0: the process's descriptor limit, raised to its hard limit, less a reserve.
    int OpenConnections = 0;
    // How often idle sessions and collector links are swept.
    std::chrono::milliseconds SweepInterval{1000};
    // Requests of strangers (no session, no credentials) that run at once (0: a quarter
    // of the processors, at least 2) and that may wait for them; a stranger's request
    // beyond those, or waiting past StrangerWait, is answered 503 at once. A flood of
    // them then takes a share of the processors, not the logged-in users' turn.
    int StrangerRequests = 0;
    int StrangersWaiting = 64;
    std::chrono::milliseconds StrangerWait{2000};
    // Each address's strangers' requests start at this rate at most (after a burst):
    // the ones beyond wait their turn, so a flood from few addresses is slowed down to
    // it at the cost of a waiting request each.
    double StrangerRequestsPerSecond = 50;
    double StrangerBurst = 100;
};

// The HTTP(S) server: connections wait for their requests in a connection gate and are
// answered on a thread pool; every GET, HEAD and POST goes to the dispatcher with its
// session (the session cookie is set when a session starts or gets a new id). A thread
// of its own sweeps idle sessions and collector links.
class TWebHttpServer {
public:
    explicit TWebHttpServer(TRequestDispatcher& dispatcher);
    ~TWebHttpServer();
    TWebHttpServer(const TWebHttpServer&) = delete;
    TWebHttpServer& operator=(const TWebHttpServer&) = delete;

    // Builds the server (with TLS when asked); false with the reason, nothing built.
    bool Setup(const TWebListenOptions& options, QString* error);
    // Binds and starts listening on a thread of its own; false with the reason.
    bool Start(QString* error);
    int Port() const { return port_; }
    bool Secure() const { return secure_; }
    bool Listening() const;
    // Stops listening, waits for the running requests, ends every session.
    void Stop();
    // Open client connections, in all or of one address.
    int ConnectionCount(const QString& address = QString()) const;

private:
    TRequestDispatcher& dispatcher_;
    TWebListenOptions options_;
    void SweepUntilStopped();

    // The strangers' requests running and waiting.
    bool EnterStrangerLane(const QString& address);
    void LeaveStrangerLane();
    struct TStrangerBucket {
        double Tokens = 0;
        std::chrono::steady_clock::time_point Filled;
    };
    static constexpr int kMostStrangerAddresses = 10000;
    std::mutex strangerMutex_;
    std::map<QString, TStrangerBucket> strangerBuckets_;
    std::condition_variable strangerTurn_;
    int strangersRunning_ = 0;
    int strangersWaiting_ = 0;
    int strangerLanes_ = 2;

    std::unique_ptr<TConnectionGate> gate_;
    std::unique_ptr<httplib::Server> server_;
    std::function<void(int backlog)> widenBacklog_;
    std::thread listener_;
    std::thread sweeper_;
    std::mutex sweepMutex_;
    std::condition_variable sweepWake_;
    bool stopping_ = false;
    int port_ = 0;
    bool secure_ = false;
};
