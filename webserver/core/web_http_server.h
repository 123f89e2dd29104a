#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}
class TRequestDispatcher;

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
    std::chrono::seconds ReadTimeout{20};
    // A client that does not take the reply within this time is dropped.
    std::chrono::seconds WriteTimeout{120};
    std::chrono::seconds KeepAliveTimeout{10};
    int KeepAliveMaxCount = 1000;
    std::size_t MaxRequestBytes = 16 * 1024 * 1024;
};

// The HTTP(S) server: connections are handled on a thread pool, every GET, HEAD and
// POST goes to the dispatcher with its session (the session cookie is set when a
// session starts or gets a new id).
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

private:
    TRequestDispatcher& dispatcher_;
    TWebListenOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;
    bool secure_ = false;
};
