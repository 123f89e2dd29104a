#include "webserver/core/web_http_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <malloc.h>
#include <mutex>
#include <vector>

#include "platform/quit_signals.h"
#include "webserver/core/connection_gate.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/login_guards.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/gateway/logger_gateway.h"

namespace {

constexpr std::chrono::seconds kStackReleaseIdle{5};

// Returns the pages of this thread's stack below the part in use to the system (they
// come back zeroed when touched again).
void ReleaseUnusedStack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* base = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const char here = 0;
    // A margin below the frame in use, for this call and the signal handlers.
    const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(&here) - 64 * 1024) & ~(page - 1);
    const std::uintptr_t low = (reinterpret_cast<std::uintptr_t>(base) + page - 1) & ~(page - 1);
    if (top > low) ::madvise(reinterpret_cast<void*>(low), top - low, MADV_DONTNEED);
}

// The socket of the request the calling thread serves (-1 when none).
thread_local int tRequestSocket = -1;

// A fixed set of threads taking connections from a queue of limited length; the
// listener waits while the queue is full. A new job wakes the thread that went idle
// last: the threads that served recently serve again, so only as many threads as
// requests run at once touch the database, each with its one connection, and the
// others never open one.
class TBoundedThreadPool : public httplib::TaskQueue {
public:
    TBoundedThreadPool(int threads, int queueLimit) : queueLimit_(queueLimit < 1 ? 1 : queueLimit) {
        for (int i = 0; i < (threads < 1 ? 1 : threads); ++i) workers_.emplace_back([this] { Work(); });
    }
    ~TBoundedThreadPool() override = default;

    void enqueue(std::function<void()> job) override {
        std::unique_lock<std::mutex> lock(mutex_);
        roomFree_.wait(lock, [this] { return jobs_.size() < queueLimit_ || shutdown_; });
        jobs_.push_back(std::move(job));
        if (!idle_.empty()) {
            TIdleWorker* worker = idle_.back();
            idle_.pop_back();
            worker->Woken = true;
            worker->Wake.notify_one();
        }
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
            for (TIdleWorker* worker : idle_) {
                worker->Woken = true;
                worker->Wake.notify_one();
            }
            idle_.clear();
        }
        roomFree_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

private:
    struct TIdleWorker {
        std::condition_variable Wake;
        bool Woken = false;
    };

    void Work() {
        TIdleWorker self;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                while (jobs_.empty() && !shutdown_) {
                    self.Woken = false;
                    idle_.push_back(&self);
                    // A thread idle for a while gives its stack's pages back: a burst
                    // that woke every thread must not leave them all resident.
                    if (!self.Wake.wait_for(lock, kStackReleaseIdle, [&self] { return self.Woken; })) {
                        lock.unlock();
                        ReleaseUnusedStack();
                        lock.lock();
                        self.Wake.wait(lock, [&self] { return self.Woken; });
                    }
                }
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                roomFree_.notify_one();
            }
            job();
        }
    }

    std::size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable roomFree_;
    std::deque<std::function<void()>> jobs_;
    std::vector<TIdleWorker*> idle_;  // the last one went idle last
    std::vector<std::thread> workers_;
    bool shutdown_ = false;
};

QString OpenSslErrors() {
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty()) text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text;
}

// The widely used "intermediate" choice of suites for TLS 1.2: ephemeral key exchange,
// authenticated encryption.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";

// Certificate, key and the certifying authority's certificate (sent along as the chain).
bool SetUpTls(SSL_CTX& context, const TWebListenOptions& options, QString& error) {
    const QByteArray cert = QFile::encodeName(options.CertFile);
    const QByteArray key = QFile::encodeName(options.KeyFile);
    const QByteArray root = QFile::encodeName(options.RootCertFile);
    // TLS 1.2 and later, with forward-secret suites only (TLS 1.3's own suites all are).
    SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
    SSL_CTX_set_dh_auto(&context, 1);
    if (SSL_CTX_set_cipher_list(&context, kTls12Ciphers) != 1) {
        error = QStringLiteral("Cannot set the TLS cipher suites: %1").arg(OpenSslErrors());
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(&context, cert.constData()) != 1) {
        error = QStringLiteral("Cannot load the certificate %1: %2").arg(options.CertFile, OpenSslErrors());
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(&context, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(&context) != 1) {
        error = QStringLiteral("Cannot load the private key %1: %2").arg(options.KeyFile, OpenSslErrors());
        return false;
    }
    FILE* file = std::fopen(root.constData(), "r");
    X509* rootCert = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    if (!rootCert || SSL_CTX_add1_chain_cert(&context, rootCert) != 1) {
        if (rootCert) X509_free(rootCert);
        error = QStringLiteral("Cannot load the root certificate %1: %2").arg(options.RootCertFile, OpenSslErrors());
        return false;
    }
    X509_free(rootCert);
    return true;
}

// The library's server, with every accepted connection handed to the gate, which reads
// its requests through guarded streams and runs them by the library's own step.
template <class Base>
class TGuardedServer : public Base {
public:
    using Base::Base;
    TConnectionGate* Gate = nullptr;

    // The library listens with a backlog of 5: a burst of new connections would wait
    // for the clients' SYN retries before the gate ever sees them.
    void WidenBacklog(int backlog) { ::listen(this->svr_sock_, backlog); }

    bool ProcessRequest(httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
        tRequestSocket = stream.socket();
        const bool kept = this->process_request(stream, closeConnection, connectionClosed, nullptr);
        tRequestSocket = -1;
        return kept;
    }

private:
    bool process_and_close_socket(socket_t descriptor) override {
        Gate->Serve(descriptor);
        return true;
    }
};

TConnectionGate::Options GateOptions(const TWebListenOptions& options) {
    TConnectionGate::Options gate;
    gate.Bounds.HeaderDeadline = options.HeaderTimeout;
    gate.Bounds.RequestDeadline = options.RequestTimeout;
    gate.Bounds.ReadTimeout = options.ReadTimeout;
    gate.Bounds.WriteTimeout = options.WriteTimeout;
    gate.Bounds.MaxHeaderBytes = options.MaxHeaderBytes;
    gate.Bounds.MaxHeaderLines = options.MaxHeaderLines;
    gate.Bounds.PageBodyBytes = options.PageBodyBytes;
    gate.ConnectionsPerAddress = options.ConnectionsPerAddress;
    gate.Connections = options.Connections;
    gate.OpenConnections = options.OpenConnections;
    gate.KeepAliveTimeout = options.KeepAliveTimeout;
    gate.KeepAliveMaxCount = options.KeepAliveMaxCount;
    gate.MaxRequestBytes = options.MaxRequestBytes;
    gate.LargeBodyBudget = options.LargeBodyBudget;
    return gate;
}

// A request for several byte ranges gets the whole reply instead: the library would send
// the body once per range, so a short request (1,500 "0-" ranges) could ask for a reply
// hundreds of times its size, even before any login. One range is served as asked.
void IgnoreMultipleRanges(const httplib::Request& request) {
    // The library hands its own, non-const request to this step; its ranges are read
    // only when the reply is written.
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    if (ranges.size() > 1) ranges.clear();
}

// Wires a guarded server to a new gate.
template <class Server>
std::unique_ptr<TConnectionGate> MakeGate(Server& server, const TWebListenOptions& options, SSL_CTX* tls,
                                          TSessionManager* sessions) {
    using TRoute = TConnectionGate::TBodyRoute;
    auto gate = std::make_unique<TConnectionGate>(
        GateOptions(options),
        [&server](httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
            return server.ProcessRequest(stream, closeConnection, connectionClosed);
        },
        [sessions](const httplib::Request& request) {
            if (!IsLoggerRequest(request)) return TRoute::Page;
            return ShowsLoggerCredentials(request, sessions) ? TRoute::Upload : TRoute::Stranger;
        },
        tls);
    server.Gate = gate.get();
    TConnectionGate* raw = gate.get();
    server.set_pre_routing_handler([raw](const httplib::Request& request, httplib::Response& reply) {
        IgnoreMultipleRanges(request);
        return raw->RefuseBody(request, reply) ? httplib::Server::HandlerResponse::Handled
                                               : httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([raw](const httplib::Request&, httplib::Response& reply) { raw->AnnounceKeepAlive(reply); });
    return gate;
}

constexpr int kListenBacklog = 1024;

}  // namespace

TWebHttpServer::TWebHttpServer(TRequestDispatcher& dispatcher) : dispatcher_(dispatcher) {}

TWebHttpServer::~TWebHttpServer() { Stop(); }

bool TWebHttpServer::Setup(const TWebListenOptions& options, QString* error) {
    options_ = options;
    // Bodies and replies of hundreds of kilobytes and more are mapped and given back to
    // the system when freed: with the allocator's sliding threshold they would stay in
    // the threads' heaps, and the server would keep the size of its busiest moment.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    secure_ = false;
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<TConnectionGate> gate;
    if (options.Https) {
        QString tlsError;
        auto tls = std::make_unique<TGuardedServer<httplib::SSLServer>>(
            [&](SSL_CTX& context) { return SetUpTls(context, options, tlsError); });
        if (!tls->is_valid()) {
            if (error) *error = tlsError.isEmpty() ? QStringLiteral("TLS could not be set up") : tlsError;
            return false;
        }
        gate = MakeGate(*tls, options, tls->ssl_context(), dispatcher_.Sessions());
        widenBacklog_ = [raw = tls.get()](int backlog) { raw->WidenBacklog(backlog); };
        server = std::move(tls);
        secure_ = true;
    } else {
        auto plain = std::make_unique<TGuardedServer<httplib::Server>>();
        gate = MakeGate(*plain, options, nullptr, dispatcher_.Sessions());
        widenBacklog_ = [raw = plain.get()](int backlog) { raw->WidenBacklog(backlog); };
        server = std::move(plain);
    }
    const int threads = options.Threads;
    const int queueLimit = options.QueueLimit;
    TConnectionGate* rawGate = gate.get();
    server->new_task_queue = [rawGate, threads, queueLimit] {
        auto* pool = new TBoundedThreadPool(threads, queueLimit);
        rawGate->SetPool(pool);
        return pool;
    };
    server->set_payload_max_length(options.MaxRequestBytes);
    // A restarted server binds again at once over its old connections' TIME_WAIT, but
    // never shares the port (the library's default SO_REUSEPORT would let a second or
    // stale instance bind it silently and take half of the connections).
    server->set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const bool secure = secure_;
    strangerLanes_ = options.StrangerRequests > 0 ? options.StrangerRequests
                                                  : std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 4));
    auto handle = [this, secure](const httplib::Request& request, httplib::Response& reply) {
        TConnectionGate::NoteHandled();
        // Browsers that saw HTTPS here once never fall back to plain HTTP.
        if (secure) reply.set_header("Strict-Transport-Security", "max-age=63072000");
        TSessionManager* sessions = dispatcher_.Sessions();
        std::shared_ptr<THttpSession> session = sessions->Find(request.get_header_value("Cookie"));
        bool started = !session;
        const bool logger = IsLoggerRequest(request);
        // A stranger: no session and no credentials, or credentials from an address whose
        // logins are held back (they are refused unchecked anyway).
        const bool credentials = request.has_param("user") || request.has_header("Authorization");
        const bool stranger =
            started && !logger &&
            (!credentials ||
             dispatcher_.LoginGuards().WebAddresses.HeldBack(QString::fromStdString(request.remote_addr)));
        if (stranger && !EnterStrangerLane(QString::fromStdString(request.remote_addr))) {
            reply.status = 503;
            reply.set_header("Retry-After", "1");
            reply.set_content("Server is busy, please try again after a few seconds", "text/plain");
            return;
        }
        const auto leave = [](TWebHttpServer* server) { server->LeaveStrangerLane(); };
        const std::unique_ptr<TWebHttpServer, decltype(leave)> lane(stranger ? this : nullptr, leave);
        if (started) session = sessions->Create();
        TIdVardelContext context;
        context.ClientSocket = tRequestSocket;
        dispatcher_.DispatchRequest(context, session, request, reply);
        // A session made for a request that was only challenged holds nothing a later
        // request needs (the challenge's nonce checks itself): it goes at once, and no
        // cookie names it. A flood of such requests leaves no sessions behind.
        if (started && reply.status == 401 && !context.SessionRenewed && !logger) {
            sessions->Discard(session);
            started = false;
        }
        if (started || context.SessionRenewed) {
            reply.set_header("Set-Cookie", TSessionManager::CookieFor(*session, secure));
            reply.set_header("Set-Cookie", TSessionManager::FormTokenCookieFor(*session, secure));
        }
    };
    server->Get(".*", handle);
    server->Post(".*", handle);
    server_ = std::move(server);
    gate_ = std::move(gate);
    return true;
}

bool TWebHttpServer::Start(QString* error) {
    if (!server_) {
        if (error) *error = QStringLiteral("The server is not set up");
        return false;
    }
    qorv::platform::IgnoreBrokenPipeSignal();
    const std::string host = options_.Address.isEmpty() ? std::string("0.0.0.0") : options_.Address.toStdString();
    if (options_.Port == 0) {
        port_ = server_->bind_to_any_port(host);
    } else {
        port_ = server_->bind_to_port(host, options_.Port) ? options_.Port : -1;
    }
    if (port_ <= 0) {
        if (error) *error = QStringLiteral("Cannot listen on %1:%2").arg(QString::fromStdString(host)).arg(options_.Port);
        port_ = 0;
        return false;
    }
    widenBacklog_(kListenBacklog);
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    {
        std::lock_guard<std::mutex> lock(sweepMutex_);
        stopping_ = false;
    }
    sweeper_ = std::thread([this] { SweepUntilStopped(); });
    // Stop only reaches a server that is already running: wait until it is.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool TWebHttpServer::Listening() const { return server_ && server_->is_running(); }

void TWebHttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(sweepMutex_);
        stopping_ = true;
    }
    sweepWake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
    // The gate first: no connection is parked or handed on while the pool ends.
    if (gate_) gate_->Stop();
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
    if (dispatcher_.Sessions()) dispatcher_.Sessions()->EndAll();
}

int TWebHttpServer::ConnectionCount(const QString& address) const { return gate_ ? gate_->ConnectionCount(address) : 0; }

bool TWebHttpServer::EnterStrangerLane(const QString& address) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(strangerMutex_);
    const auto now = Clock::now();
    const auto deadline = now + options_.StrangerWait;
    if (strangersWaiting_ >= options_.StrangersWaiting) return false;
    // The address's turn: its bucket refills at the rate, up to the burst; a request
    // takes a token, and one that finds none waits until its token would have come.
    if (strangerBuckets_.size() >= kMostStrangerAddresses && !strangerBuckets_.count(address)) strangerBuckets_.clear();
    const double rate = std::max(options_.StrangerRequestsPerSecond, 0.001);
    auto found = strangerBuckets_.find(address);
    if (found == strangerBuckets_.end()) {
        found = strangerBuckets_.emplace(address, TStrangerBucket{options_.StrangerBurst, now}).first;
    }
    TStrangerBucket& bucket = found->second;
    bucket.Tokens = std::min(options_.StrangerBurst,
                             bucket.Tokens + std::chrono::duration<double>(now - bucket.Filled).count() * rate);
    bucket.Filled = now;
    const auto turn = now + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(std::max(0.0, 1 - bucket.Tokens) / rate));
    if (turn > deadline) return false;
    bucket.Tokens -= 1;
    ++strangersWaiting_;
    while (Clock::now() < turn) strangerTurn_.wait_until(lock, turn);
    const bool entered =
        strangerTurn_.wait_until(lock, deadline, [this] { return strangersRunning_ < strangerLanes_; });
    --strangersWaiting_;
    if (!entered) return false;
    ++strangersRunning_;
    return true;
}

void TWebHttpServer::LeaveStrangerLane() {
    {
        std::lock_guard<std::mutex> lock(strangerMutex_);
        --strangersRunning_;
    }
    strangerTurn_.notify_all();  // some wait for their address's turn, not for a lane
}

void TWebHttpServer::SweepUntilStopped() {
    std::unique_lock<std::mutex> lock(sweepMutex_);
    while (!sweepWake_.wait_for(lock, options_.SweepInterval, [this] { return stopping_; })) {
        lock.unlock();
        if (dispatcher_.Sessions()) dispatcher_.Sessions()->Sweep();
        dispatcher_.LoginGuards().EndQuietRuns();
        lock.lock();
    }
}
