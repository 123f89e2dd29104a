/*
 * Accepted sockets become connections that wait for a whole request header, run one request after
 * another, and close with their last shared_ptr. Serve counts a socket against the caps, then runs
 * it at once, parks it, or takes it through TLS. WaitLoop watches the parked ones and hands those
 * with a header to the pool, where RunPlain answers and parks them again. RunOne publishes its
 * request in a thread-local through which RefuseBody, NoteHandled and AnnounceKeepAlive reach it,
 * so these must run on the same thread. mutex_ guards the parked connections and the pool pointer,
 * budgetMutex_ the large bodies' budget.
 */
#include "webserver/core/connection_gate.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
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
    bool Handled = false;               // the request reached the server's handler
    std::shared_ptr<void> BudgetHold;   // a large body's share of the budget
};
thread_local TRequestState* tRequest = nullptr;

// MSG_DONTWAIT drops the text when the send buffer is full instead of blocking, since WaitLoop
// calls this with mutex_ held. MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE.
void SendBestEffort(int descriptor, std::string_view text) {
    ::send(descriptor, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void RefuseBusy(int descriptor) {
    SendBestEffort(descriptor, "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace

// Owns the socket and its TLS state; whoever holds the last shared_ptr (the parked map, a pool
// task, a local) closes them. Members go after the destructor's body, so Slot is let go only once
// the descriptor is closed.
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

// openCap_ must stay declared before caps_, which takes it as its total. busy_ has no real bound
// per address: its callers pass an empty one, and only the total counts.
TConnectionGate::TConnectionGate(Options options, TProcess process, TBodyRouteOf bodyRoute, SSL_CTX* tls)
    : options_(std::move(options)),
      process_(std::move(process)),
      bodyRoute_(std::move(bodyRoute)),
      tls_(tls),
      openCap_(options_.OpenConnections > 0 ? options_.OpenConnections : OpenConnectionsFor(options_.Connections)),
      caps_(options_.ConnectionsPerAddress, openCap_),
      busy_(INT_MAX, options_.Connections),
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

// A soft limit of 1024 with a hard one of 524288 is raised to 61024 and gives 60000. With both at
// 1024 nothing is left after the reserve, and `running` is the result. `running` must not exceed
// kMostOpen, since clamp needs its bounds in order.
int TConnectionGate::OpenConnectionsFor(int running) {
    // Descriptors kept for the log and data files, database links, the collector links
    // and the listener.
    constexpr rlim_t kReserve = 1024;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, kMostOpen + kReserve);
        if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const rlim_t usable = limit.rlim_cur > kReserve ? limit.rlim_cur - kReserve : 0;
    return static_cast<int>(std::clamp<rlim_t>(usable, static_cast<rlim_t>(std::max(running, 1)), kMostOpen));
}

// Until a pool is set, WaitLoop drops the connections that become ready. The pool must live until
// Stop has returned, as WaitLoop uses the pointer outside the lock.
void TConnectionGate::SetPool(httplib::TaskQueue* pool) {
    std::lock_guard<std::mutex> lock(mutex_);
    pool_ = pool;
}

void TConnectionGate::Stop() {
    // Set before the map is emptied: a Park that got the lock earlier is swept up below, and a
    // later one sees the flag and parks nothing.
    stopping_ = true;
    // Joined without holding mutex_, which WaitLoop needs to finish its round.
    if (waiter_.joinable()) waiter_.join();
    std::map<int, TParked> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing.swap(parked_);
        waitOrder_.clear();
        pool_ = nullptr;
    }
}

void TConnectionGate::Serve(int descriptor) {
    const QString address = QString::fromStdString(RemoteAddressOf(descriptor));
    std::shared_ptr<void> slot = caps_.Take(address);
    // At the cap in all a waiting connection makes room: an idle socket must not keep
    // a user's new one out. One of an address at its own cap is simply refused.
    if (!slot && caps_.Full() && CloseLongestWaiting()) slot = caps_.Take(address);
    if (!slot || stopping_) {
        RefuseBusy(descriptor);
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
    // A header that has come already runs on this thread without a trip through epoll. A client
    // that has gone (-1) is parked too: epoll reports the hang-up, and WaitLoop removes it.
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
    // Held while requests run; a connection parked again gives it back.
    const std::shared_ptr<void> running = busy_.Take(QString());
    if (!running) return RefuseBusy(connection->Descriptor);
    for (;;) {
        const bool last = --connection->RequestsLeft <= 0;
        if (!RunOne(*connection, last, start) || last) return;
        // A pipelined request that has come already runs at once; otherwise the
        // connection waits for its next request in the gate.
        if (!connection->Stream.HasBufferedInput() && PeekHeader(connection->Descriptor) <= 0) {
            // Once parked, the connection may be running on another pool thread, so nothing may
            // touch it after this call. The stream's buffer is checked first because neither the
            // peek nor epoll can see what it holds.
            return Park(connection, options_.KeepAliveTimeout, false);
        }
        start = Clock::now();
    }
}

void TConnectionGate::RunTls(const std::shared_ptr<TConnection>& connection) {
    TConnection& c = *connection;
    const std::shared_ptr<void> running = busy_.Take(QString());
    if (!running) return RefuseBusy(c.Descriptor);
    c.Ssl = SSL_new(tls_);
    if (!c.Ssl || SSL_set_fd(c.Ssl, c.Descriptor) != 1) return;
    // One deadline covers the whole handshake: the socket does not block, so SSL_accept returns
    // for each missing piece, and sending in bits gains no time.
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
        // Bytes buffered in the stream or decrypted inside OpenSSL no longer show on the socket,
        // so polling alone would miss a request that has come.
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
    const TBodyRoute route = bodyRoute_ ? bodyRoute_(request) : TBodyRoute::Page;
    const std::size_t limit = route == TBodyRoute::Upload ? options_.MaxRequestBytes : options_.Bounds.PageBodyBytes;
    state->Stream->SetBodyLimit(limit);
    const bool chunked = request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    std::size_t declared = 0;
    if (request.has_header("Content-Length")) {
        try {
            declared = static_cast<std::size_t>(std::stoull(request.get_header_value("Content-Length")));
        } catch (...) {
            // A length that cannot be parsed counts as one byte over the limit, so it is refused
            // like a body that is too large.
            declared = limit + 1;
        }
    }
    const auto refuse = [&](int status, const char* text) {
        reply.status = status;
        reply.set_content(text, "text/plain");
        reply.set_header("Connection", "close");
        // The body stays unread on the socket; were the connection kept, its bytes would be taken
        // for the next request.
        state->CloseAfter = true;
        return true;
    };
    // A logger's route without credentials takes no body it would have to read in
    // pieces or at length: whatever it sent, it would be refused after it.
    if (route == TBodyRoute::Stranger && (chunked || declared > limit)) return refuse(401, "Unauthorized!");
    if (declared > limit) return refuse(413, "Request body too large");
    // A chunked body may grow to the route's limit, so all of that is reserved. With the default
    // 16 MiB limit, if above PageBodyBytes, and the 64 MiB budget, four chunked uploads fit and a
    // fifth gets 503.
    const std::size_t share = chunked ? limit : declared;
    if (share <= options_.Bounds.PageBodyBytes) return false;
    std::lock_guard<std::mutex> lock(budgetMutex_);
    if (share > budgetLeft_) return refuse(503, "Server is busy, please try again after a few seconds");
    budgetLeft_ -= share;
    // The pointer itself is never used; its deleter returns the share when RunOne's state ends.
    // The deleter locks budgetMutex_, so an earlier hold must not be replaced here: one call per
    // request.
    state->BudgetHold = std::shared_ptr<void>(static_cast<void*>(this), [this, share](void*) {
        std::lock_guard<std::mutex> release(budgetMutex_);
        budgetLeft_ += share;
    });
    return false;
}

void TConnectionGate::NoteHandled() {
    if (tRequest) tRequest->Handled = true;
}

void TConnectionGate::AnnounceKeepAlive(httplib::Response& reply) const {
    TRequestState* state = tRequest;
    if (!state) return;
    reply.headers.erase("Keep-Alive");
    if (!state->Handled && !state->CloseAfter) {
        // set_header adds to a multimap, so an earlier value is erased first, or both would be
        // sent.
        reply.headers.erase("Connection");
        reply.set_header("Connection", "close");
        state->CloseAfter = true;
    }
    if (state->RequestsLeft <= 0 || state->CloseAfter) return;  // the reply says "Connection: close"
    const auto found = reply.headers.find("Connection");
    if (found != reply.headers.end() && found->second == "close") return;
    // Whole seconds, rounded down: a client that keeps to them never sends into a
    // connection the gate is closing.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.KeepAliveTimeout).count();
    reply.set_header("Keep-Alive", "timeout=" + std::to_string(seconds) + ", max=" + std::to_string(state->RequestsLeft));
}

int TConnectionGate::PeekHeader(int descriptor) const {
    // One byte above the cap, so that a header that is too long shows. With a cap of 8192, 8193
    // peeked bytes give 1, while 8192 without a blank line give 0.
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
    // Edge-triggered, because half a header stays in the socket's buffer after a peek, and a
    // level-triggered wait would report it again without pause.
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.fd = connection->Descriptor;
    // Registration and map entry happen under one lock: an event that fires in between finds
    // WaitLoop waiting for mutex_, so its lookup does not miss the connection.
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->Descriptor, &event) != 0) return;
    // Bytes that came before the registration are reported by it all the same.
    const std::pair<int, std::uint64_t> order{fresh ? 0 : 1, ++parkSerial_};
    parked_[connection->Descriptor] = TParked{connection, Clock::now() + idle, fresh, order};
    waitOrder_[order] = connection->Descriptor;
}

void TConnectionGate::Unpark(std::map<int, TParked>::iterator parked) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, parked->first, nullptr);
    // Both maps must change together. The erase from parked_ may drop the last reference and close
    // the socket, which has to leave epoll before its number can be reused.
    waitOrder_.erase(parked->second.Order);
    parked_.erase(parked);
}

bool TConnectionGate::CloseLongestWaiting() {
    std::shared_ptr<TConnection> closing;  // closed here, outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waitOrder_.empty()) return false;
        const auto it = parked_.find(waitOrder_.begin()->second);
        if (it == parked_.end()) {
            waitOrder_.erase(waitOrder_.begin());
            return true;
        }
        // Takes a reference before Unpark drops the map's, so the socket closes on return, before
        // Serve tries caps_ again.
        closing = it->second.Connection;
        Unpark(it);
    }
    return true;
}

void TConnectionGate::WaitLoop() {
    std::vector<epoll_event> events(256);
    while (!stopping_) {
        // The 100 ms limit is roughly how late a passed deadline or stopping_ is noticed. An error
        // gives -1, and no event is looked at.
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
                    // A fresh connection is parked as started, so it keeps its first deadline;
                    // sending byte by byte extends neither kind.
                    if (!it->second.Started) {
                        // After a keep-alive wait the header has its deadline from its first byte.
                        it->second.Started = true;
                        it->second.Deadline = now + options_.Bounds.HeaderDeadline;
                    }
                    continue;
                }
                // A ready connection needs this reference to survive Unpark; one that has gone
                // (-1) gets none and closes there.
                if (verdict > 0) ready.push_back(it->second.Connection);
                Unpark(it);
            }
            for (auto it = parked_.begin(); it != parked_.end();) {
                if (now < it->second.Deadline) {
                    ++it;
                    continue;
                }
                // A connection idle between requests is closed without a word: it has no request
                // that a 408 could answer.
                if (it->second.Started) {
                    SendBestEffort(it->first, "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                }
                Unpark(it++);
            }
        }
        for (auto& connection : ready) {
            httplib::TaskQueue* pool = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pool = pool_;
            }
            if (!pool || stopping_) continue;
            // The start is the time the header was seen, so the wait in the pool's queue counts as
            // part of the request. The task captures the gate, which must outlive it.
            pool->enqueue([this, connection, now] { RunPlain(connection, now); });
        }
    }
}
