#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "webserver/core/address_caps.h"
#include "webserver/core/guarded_stream.h"

typedef struct ssl_ctx_st SSL_CTX;

// Where the server's connections wait and how far they may go. Plain connections that
// have not sent a whole request header wait in one thread of the gate (epoll) instead of
// holding a thread of the pool each: a slow client costs a descriptor, not a thread, and
// is dropped at its deadline. Only a connection whose header has come is handed to the
// pool, where the library reads and answers it through a TGuardedStream. TLS connections
// are served on a pool thread from the handshake on, with the same deadlines.
// Two caps: Connections bounds the connections running a request (and the TLS ones),
// OpenConnections every open connection, most of them waiting for a header; when that
// one is reached, the waiting connection that has waited longest (one that never sent a
// byte before one kept alive between requests) is closed for the new one.
class TConnectionGate {
public:
    struct Options {
        TRequestBounds Bounds;
        int ConnectionsPerAddress = 64;
        int Connections = 900;
        // 0: from the process's descriptor limit (OpenConnectionsFor).
        int OpenConnections = 0;
        std::chrono::milliseconds KeepAliveTimeout{10000};
        int KeepAliveMaxCount = 1000;
        // Largest body of any route (the loggers' uploads), and the bytes that the
        // bodies above Bounds.PageBodyBytes may take together.
        std::size_t MaxRequestBytes = 16 * 1024 * 1024;
        std::size_t LargeBodyBudget = 64 * 1024 * 1024;
    };
    // Reads and answers one request (the library's own step).
    using TProcess = std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)>;
    // What body a request may send: a page's, a logger's upload (up to MaxRequestBytes),
    // or, on the loggers' routes without credentials, a page's declared with its length
    // (a chunked or larger one is refused unread).
    enum class TBodyRoute { Page, Upload, Stranger };
    using TBodyRouteOf = std::function<TBodyRoute(const httplib::Request& request)>;

    TConnectionGate(Options options, TProcess process, TBodyRouteOf bodyRoute, SSL_CTX* tls);
    ~TConnectionGate();
    TConnectionGate(const TConnectionGate&) = delete;
    TConnectionGate& operator=(const TConnectionGate&) = delete;

    // The pool that ready connections run on (the server's own, made when it listens).
    void SetPool(httplib::TaskQueue* pool);
    // Ends the waiting: parked connections are closed, and none is parked again.
    void Stop();

    // On a pool thread: takes over the accepted socket and closes it in the end.
    void Serve(int descriptor);
    // Before a request's body is read (the library's pre-routing step): sets the body
    // limit of its route, and answers 413 for a declared body above it or 503 while the
    // large bodies' budget is spent. True when it answered.
    bool RefuseBody(const httplib::Request& request, httplib::Response& reply);
    // In the handler: the request reached it, so its body was read whole.
    static void NoteHandled();
    // Just before a reply goes out (the library's post-routing step): its Keep-Alive
    // header says what this gate does with the connection, the idle wait and the
    // requests it still takes, in place of the library's own text. A request the
    // library answered itself (a body it could not read, a method without a route)
    // may have left bytes unread: that reply says "Connection: close", and it closes.
    void AnnounceKeepAlive(httplib::Response& reply) const;

    // Connections open now, in all or of one address (for tests).
    int ConnectionCount(const QString& address = QString()) const { return caps_.Count(address); }
    int OpenConnectionCap() const { return openCap_; }

    // The cap of open connections when none is set: the descriptor limit, raised to the
    // hard limit first, less a reserve for the server's own files and database links;
    // never below `running` (the cap of running requests) and at most kMostOpen.
    static constexpr int kMostOpen = 60000;
    static int OpenConnectionsFor(int running);

private:
    struct TConnection;
    struct TParked {
        std::shared_ptr<TConnection> Connection;
        std::chrono::steady_clock::time_point Deadline;
        bool Started = false;  // a new connection, or bytes of the next request have come
        std::pair<int, std::uint64_t> Order;  // its key in waitOrder_
    };

    void RunPlain(const std::shared_ptr<TConnection>& connection, std::chrono::steady_clock::time_point start);
    void RunTls(const std::shared_ptr<TConnection>& connection);
    // One request; false when the connection must end.
    bool RunOne(TConnection& connection, bool last, std::chrono::steady_clock::time_point start);
    // Waits for the next request's header, `idle` at most (a new connection: its header
    // deadline).
    void Park(const std::shared_ptr<TConnection>& connection, std::chrono::milliseconds idle, bool fresh);
    void WaitLoop();
    // What the peeked bytes say: 1 a whole header (or more than the cap), 0 not yet,
    // -1 the client has gone.
    int PeekHeader(int descriptor) const;
    // Under mutex_: takes a parked connection out of the wait.
    void Unpark(std::map<int, TParked>::iterator parked);
    // Closes the connection that has waited longest for its header; false when none waits.
    bool CloseLongestWaiting();

    Options options_;
    TProcess process_;
    TBodyRouteOf bodyRoute_;
    SSL_CTX* tls_;
    const int openCap_;
    TAddressCaps caps_;   // every open connection
    TAddressCaps busy_;   // the ones running a request, and the TLS ones
    std::mutex budgetMutex_;
    std::size_t budgetLeft_;

    std::mutex mutex_;
    httplib::TaskQueue* pool_ = nullptr;
    std::map<int, TParked> parked_;
    // The parked connections by (0 never sent a byte / 1 kept alive, when parked).
    std::map<std::pair<int, std::uint64_t>, int> waitOrder_;
    std::uint64_t parkSerial_ = 0;
    std::atomic<bool> stopping_{false};
    int epoll_ = -1;
    std::thread waiter_;
};
