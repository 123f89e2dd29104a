#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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
class TConnectionGate {
public:
    struct Options {
        TRequestBounds Bounds;
        int ConnectionsPerAddress = 64;
        int Connections = 900;
        std::chrono::milliseconds KeepAliveTimeout{10000};
        int KeepAliveMaxCount = 1000;
        // Largest body of any route (the loggers' uploads), and the bytes that the
        // bodies above Bounds.PageBodyBytes may take together.
        std::size_t MaxRequestBytes = 16 * 1024 * 1024;
        std::size_t LargeBodyBudget = 64 * 1024 * 1024;
    };
    // Reads and answers one request (the library's own step).
    using TProcess = std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)>;
    // True when a request may send the larger body of the loggers' routes.
    using TLargeBodyRoute = std::function<bool(const httplib::Request& request)>;

    TConnectionGate(Options options, TProcess process, TLargeBodyRoute largeBodyRoute, SSL_CTX* tls);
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
    // Just before a reply goes out (the library's post-routing step): its Keep-Alive
    // header says what this gate does with the connection, the idle wait and the
    // requests it still takes, in place of the library's own text.
    void AnnounceKeepAlive(httplib::Response& reply) const;

    // Connections open now, in all or of one address (for tests).
    int ConnectionCount(const QString& address = QString()) const { return caps_.Count(address); }

private:
    struct TConnection;
    struct TParked {
        std::shared_ptr<TConnection> Connection;
        std::chrono::steady_clock::time_point Deadline;
        bool Started = false;  // a new connection, or bytes of the next request have come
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

    Options options_;
    TProcess process_;
    TLargeBodyRoute largeBodyRoute_;
    SSL_CTX* tls_;
    TAddressCaps caps_;
    std::mutex budgetMutex_;
    std::size_t budgetLeft_;

    std::mutex mutex_;
    httplib::TaskQueue* pool_ = nullptr;
    std::map<int, TParked> parked_;
    std::atomic<bool> stopping_{false};
    int epoll_ = -1;
    std::thread waiter_;
};
