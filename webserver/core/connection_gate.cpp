#include "webserver/core/connection_gate.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the pre-routing step tells the connection that runs the request.
struct TRequestState {
    TGuardedStream* Stream = nullptr;
    int RequestsLeft = 0;               // after this one, on the same connection
    bool CloseAfter = false;            // the body was refused unread
    std::shared_ptr<void> BudgetHold;   // a large body's share of the budget
};
thread_local TRequestState* tRequest = nullptr;

void SendBestEffort(int descriptor, std::string_view text) {
    ::send(descriptor, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

struct TConnectionGate::TConnection {
    TConnection(int descriptor, std::shared_ptr<void> slot, const TRequestBounds& bounds)
        : Descriptor(descriptor), Slot(std::move(slot)), Stream(descriptor, nullptr, bounds) {}
    ~TConnection() {
        if (Ssl) {
            SSL_shutdown(Ssl);
            SSL_free(Ssl);
        }
        ::shutdown(Descriptor, SHUT_RDWR);
        ::close(Descriptor);
    }
    const int Descriptor;
    std::shared_ptr<void> Slot;
    SSL* Ssl = nullptr;
    TGuardedStream Stream;
    int RequestsLeft = 0;
};

TConnectionGate::TConnectionGate(Options options, TProcess process, TLargeBodyRoute largeBodyRoute, SSL_CTX* tls)
    : options_(std::move(options)),
      process_(std::move(process)),
      largeBodyRoute_(std::move(largeBodyRoute)),
      tls_(tls),
      caps_(options_.ConnectionsPerAddress, options_.Connections),
      budgetLeft_(options_.LargeBodyBudget) {
    if (!tls_) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        waiter_ = std::thread([this] { WaitLoop(); });
    }
}

TConnectionGate::~TConnectionGate() {
    Stop();
    if (epoll_ >= 0) ::close(epoll_);
}

void TConnectionGate::SetPool(httplib::TaskQueue* pool) {
    std::lock_guard<std::mutex> lock(mutex_);
    pool_ = pool;
}

void TConnectionGate::Stop() {
    stopping_ = true;
    if (waiter_.joinable()) waiter_.join();
    std::map<int, TParked> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing.swap(parked_);
        pool_ = nullptr;
    }
}

void TConnectionGate::Serve(int descriptor) {
    std::shared_ptr<void> slot = caps_.Take(QString::fromStdString(RemoteAddressOf(descriptor)));
    if (!slot || stopping_) {
        SendBestEffort(descriptor, "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        ::shutdown(descriptor, SHUT_RDWR);
        ::close(descriptor);
        return;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // A reply leaves at once: with Nagle's wait its last segment would sit until the
    // client's delayed acknowledgement (some 40 ms) of the one before.
    const int noDelay = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    auto connection = std::make_shared<TConnection>(descriptor, std::move(slot), options_.Bounds);
    connection->RequestsLeft = options_.KeepAliveMaxCount < 1 ? 1 : options_.KeepAliveMaxCount;
    if (tls_) return RunTls(connection);
    if (PeekHeader(descriptor) > 0) return RunPlain(connection, Clock::now());
    Park(connection, options_.Bounds.HeaderDeadline, true);
}

bool TConnectionGate::RunOne(TConnection& connection, bool last, Clock::time_point start) {
    TRequestState state;
    state.Stream = &connection.Stream;
    state.RequestsLeft = last ? 0 : connection.RequestsLeft;
    connection.Stream.BeginRequest(start);
    tRequest = &state;
    bool closed = false;
    bool ok = false;
    try {
        ok = process_(connection.Stream, last, closed);
    } catch (...) {
        ok = false;
    }
    tRequest = nullptr;
    if (!connection.Stream.Flush()) ok = false;
    return ok && !closed && !state.CloseAfter && !connection.Stream.BoundPassed() && !stopping_;
}

void TConnectionGate::RunPlain(const std::shared_ptr<TConnection>& connection, Clock::time_point start) {
    for (;;) {
        const bool last = --connection->RequestsLeft <= 0;
        if (!RunOne(*connection, last, start) || last) return;
        // A pipelined request that has come already runs at once; otherwise the
        // connection waits for its next request in the gate.
        if (!connection->Stream.HasBufferedInput() && PeekHeader(connection->Descriptor) <= 0) {
            return Park(connection, options_.KeepAliveTimeout, false);
        }
        start = Clock::now();
    }
}

void TConnectionGate::RunTls(const std::shared_ptr<TConnection>& connection) {
    TConnection& c = *connection;
    c.Ssl = SSL_new(tls_);
    if (!c.Ssl || SSL_set_fd(c.Ssl, c.Descriptor) != 1) return;
    const auto handshakeEnd = Clock::now() + options_.Bounds.HeaderDeadline;
    for (;;) {
        const int result = SSL_accept(c.Ssl);
        if (result == 1) break;
        const int error = SSL_get_error(c.Ssl, result);
        const short events = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
        if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
            !WaitForSocket(c.Descriptor, events, handshakeEnd)) {
            SSL_free(c.Ssl);  // no shutdown alert after a failed handshake
            c.Ssl = nullptr;
            return;
        }
    }
    c.Stream.SetSsl(c.Ssl);
    for (;;) {
        const bool last = --c.RequestsLeft <= 0;
        if (!RunOne(c, last, Clock::now()) || last) return;
        // The keep-alive wait, in short steps so that a stopping server is noticed.
        const auto idleEnd = Clock::now() + options_.KeepAliveTimeout;
        bool ready = c.Stream.HasBufferedInput() || SSL_pending(c.Ssl) > 0;
        while (!ready && !stopping_ && Clock::now() < idleEnd) {
            ready = WaitForSocket(c.Descriptor, POLLIN, std::min(idleEnd, Clock::now() + std::chrono::milliseconds(200)));
        }
        if (!ready || stopping_) return;
    }
}

bool TConnectionGate::RefuseBody(const httplib::Request& request, httplib::Response& reply) {
    TRequestState* state = tRequest;
    if (!state) return false;
    const bool large = largeBodyRoute_ && largeBodyRoute_(request);
    const std::size_t limit = large ? options_.MaxRequestBytes : options_.Bounds.PageBodyBytes;
    state->Stream->SetBodyLimit(limit);
    const bool chunked = request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    std::size_t declared = 0;
    if (request.has_header("Content-Length")) {
        try {
            declared = static_cast<std::size_t>(std::stoull(request.get_header_value("Content-Length")));
        } catch (...) {
            declared = limit + 1;
        }
    }
    const auto refuse = [&](int status, const char* text) {
        reply.status = status;
        reply.set_content(text, "text/plain");
        reply.set_header("Connection", "close");
        state->CloseAfter = true;
        return true;
    };
    if (declared > limit) return refuse(413, "Request body too large");
    const std::size_t share = chunked ? limit : declared;
    if (share <= options_.Bounds.PageBodyBytes) return false;
    std::lock_guard<std::mutex> lock(budgetMutex_);
    if (share > budgetLeft_) return refuse(503, "Server is busy, please try again after a few seconds");
    budgetLeft_ -= share;
    state->BudgetHold = std::shared_ptr<void>(static_cast<void*>(this), [this, share](void*) {
        std::lock_guard<std::mutex> release(budgetMutex_);
        budgetLeft_ += share;
    });
    return false;
}

void TConnectionGate::AnnounceKeepAlive(httplib::Response& reply) const {
    const TRequestState* state = tRequest;
    if (!state) return;
    reply.headers.erase("Keep-Alive");
    if (state->RequestsLeft <= 0 || state->CloseAfter) return;  // the reply says "Connection: close"
    const auto found = reply.headers.find("Connection");
    if (found != reply.headers.end() && found->second == "close") return;
    // Whole seconds, rounded down: a client that keeps to them never sends into a
    // connection the gate is closing.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.KeepAliveTimeout).count();
    reply.set_header("Keep-Alive", "timeout=" + std::to_string(seconds) + ", max=" + std::to_string(state->RequestsLeft));
}

int TConnectionGate::PeekHeader(int descriptor) const {
    std::vector<char> bytes(options_.Bounds.MaxHeaderBytes + 1);
    const ssize_t got = ::recv(descriptor, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return -1;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    const std::string_view seen(bytes.data(), static_cast<std::size_t>(got));
    if (seen.size() > options_.Bounds.MaxHeaderBytes) return 1;  // the stream refuses it
    return seen.find("\r\n\r\n") != std::string_view::npos || seen.find("\n\n") != std::string_view::npos ? 1 : 0;
}

void TConnectionGate::Park(const std::shared_ptr<TConnection>& connection, std::chrono::milliseconds idle, bool fresh) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || epoll_ < 0) return;  // the connection closes with its last holder
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.fd = connection->Descriptor;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->Descriptor, &event) != 0) return;
    // Bytes that came before the registration are reported by it all the same.
    parked_[connection->Descriptor] = TParked{connection, Clock::now() + idle, fresh};
}

void TConnectionGate::WaitLoop() {
    std::vector<epoll_event> events(256);
    while (!stopping_) {
        const int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
        const auto now = Clock::now();
        std::vector<std::shared_ptr<TConnection>> ready;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int i = 0; i < count; ++i) {
                const auto it = parked_.find(events[i].data.fd);
                if (it == parked_.end()) continue;
                const int verdict = PeekHeader(it->first);
                if (verdict == 0) {
                    if (!it->second.Started) {
                        // After a keep-alive wait the header has its deadline from its first byte.
                        it->second.Started = true;
                        it->second.Deadline = now + options_.Bounds.HeaderDeadline;
                    }
                    continue;
                }
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
                if (verdict > 0) ready.push_back(it->second.Connection);
                parked_.erase(it);
            }
            for (auto it = parked_.begin(); it != parked_.end();) {
                if (now < it->second.Deadline) {
                    ++it;
                    continue;
                }
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
                if (it->second.Started) {
                    SendBestEffort(it->first, "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                }
                it = parked_.erase(it);
            }
        }
        for (auto& connection : ready) {
            httplib::TaskQueue* pool = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pool = pool_;
            }
            if (!pool || stopping_) continue;
            pool->enqueue([this, connection, now] { RunPlain(connection, now); });
        }
    }
}
