#include "webserver/core/web_http_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <QFile>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <vector>

#include "platform/quit_signals.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"

namespace {

// A fixed set of threads taking connections from a queue of limited length; the
// listener waits while the queue is full.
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
        jobAdded_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
        }
        jobAdded_.notify_all();
        roomFree_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                jobAdded_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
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
    std::condition_variable jobAdded_;
    std::condition_variable roomFree_;
    std::deque<std::function<void()>> jobs_;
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

// Certificate, key and the certifying authority's certificate (sent along as the chain).
bool SetUpTls(SSL_CTX& context, const TWebListenOptions& options, QString& error) {
    const QByteArray cert = QFile::encodeName(options.CertFile);
    const QByteArray key = QFile::encodeName(options.KeyFile);
    const QByteArray root = QFile::encodeName(options.RootCertFile);
    SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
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

}  // namespace

TWebHttpServer::TWebHttpServer(TRequestDispatcher& dispatcher) : dispatcher_(dispatcher) {}

TWebHttpServer::~TWebHttpServer() { Stop(); }

bool TWebHttpServer::Setup(const TWebListenOptions& options, QString* error) {
    options_ = options;
    secure_ = false;
    std::unique_ptr<httplib::Server> server;
    if (options.Https) {
        QString tlsError;
        auto tls = std::make_unique<httplib::SSLServer>(
            [&](SSL_CTX& context) { return SetUpTls(context, options, tlsError); });
        if (!tls->is_valid()) {
            if (error) *error = tlsError.isEmpty() ? QStringLiteral("TLS could not be set up") : tlsError;
            return false;
        }
        server = std::move(tls);
        secure_ = true;
    } else {
        server = std::make_unique<httplib::Server>();
    }
    const int threads = options.Threads;
    const int queueLimit = options.QueueLimit;
    server->new_task_queue = [threads, queueLimit] { return new TBoundedThreadPool(threads, queueLimit); };
    server->set_read_timeout(options.ReadTimeout);
    server->set_write_timeout(options.WriteTimeout);
    server->set_keep_alive_timeout(options.KeepAliveTimeout.count());
    server->set_keep_alive_max_count(static_cast<std::size_t>(options.KeepAliveMaxCount));
    server->set_payload_max_length(options.MaxRequestBytes);
    const bool secure = secure_;
    auto handle = [this, secure](const httplib::Request& request, httplib::Response& reply) {
        TSessionManager* sessions = dispatcher_.Sessions();
        std::shared_ptr<THttpSession> session = sessions->Find(request.get_header_value("Cookie"));
        const bool started = !session;
        if (started) session = sessions->Create();
        TIdVardelContext context;
        dispatcher_.DispatchRequest(context, session, request, reply);
        if (started || context.SessionRenewed) {
            reply.set_header("Set-Cookie", TSessionManager::CookieFor(*session, secure));
        }
    };
    server->Get(".*", handle);
    server->Post(".*", handle);
    server_ = std::move(server);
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
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // Stop only reaches a server that is already running: wait until it is.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool TWebHttpServer::Listening() const { return server_ && server_->is_running(); }

void TWebHttpServer::Stop() {
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
    if (dispatcher_.Sessions()) dispatcher_.Sessions()->EndAll();
}
