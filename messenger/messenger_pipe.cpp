/*
 * Exchanges one request and one reply over a Unix socket of type SOCK_SEQPACKET, which keeps
 * message boundaries, so no length or end mark is needed. Each exchange opens its own socket and
 * runs connect, send and receive in turn, stopping at the first failure. The socket never blocks;
 * waiting is measured against a fixed point in time, so interrupted or repeated calls do not
 * lengthen it. Connecting has one bound, and sending and receiving share another.
 */
#include "messenger/messenger_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/paths.h"

namespace qorv::messenger {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDefaultConnectBound{2000};
constexpr std::chrono::milliseconds kDefaultReplyBound{5000};
// How often a busy socket is tried again while the connect bound lasts.
constexpr std::chrono::milliseconds kBusyRetry{10};

std::chrono::milliseconds BoundFromEnvironment(const char* variable, std::chrono::milliseconds fallback) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a positive number: "2s", "0" and "-5" all give the fallback.
    return *end == '\0' && value > 0 ? std::chrono::milliseconds(value) : fallback;
}

class TSocket {
public:
    // Non-blocking mode makes the calls return EAGAIN instead of hanging past a deadline.
    // SOCK_CLOEXEC keeps the descriptor out of programs this process executes.
    TSocket() : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~TSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline must become 0, because poll takes a negative timeout as waiting without
    // end.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the socket to become ready for `events`; false when the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, RemainingMs(deadline));
        // An error or hang-up on the socket also counts as ready; the call that follows the wait
        // then reports it.
        if (result > 0) {
            return true;
        }
        // After a signal the loop polls again with only the time that is still left.
        if (result == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Connects, trying again while every place in the messenger's queue is taken.
bool Connect(int fd, const sockaddr_un& address, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        // The attempt goes on in the background. Becoming writable only says that it has ended;
        // SO_ERROR says whether it succeeded.
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t length = sizeof error;
            return WaitFor(fd, POLLOUT, deadline) &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return false;  // no messenger (missing or stale socket), or no access
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        // Sleeps 10 ms or the time left, whichever is shorter, so the last pause does not run past
        // the deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(kBusyRetry, deadline - Clock::now()));
    }
}

bool SendWhole(int fd, const std::string& request, Clock::time_point deadline) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by default
        // end the process.
        const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            // A short count is a failure, as sending the rest would start a second message.
            return static_cast<std::size_t>(sent) == request.size();
        }
        if ((errno != EAGAIN && errno != EINTR) || !WaitFor(fd, POLLOUT, deadline)) {
            return false;
        }
    }
}

bool ReceiveOne(int fd, std::string& reply, Clock::time_point deadline) {
    // The spare byte exposes an overlong reply: 4096 bytes fit but exceed the limit, and anything
    // longer sets MSG_TRUNC.
    char buffer[kMessengerTextLimit + 1];
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline)) {
            return false;
        }
        iovec part{buffer, sizeof buffer};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd, &header, 0);
        if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // Nothing (the messenger closed), a failure, or more than the buffer holds.
        if (received <= 0 || static_cast<std::size_t>(received) > kMessengerTextLimit ||
            (header.msg_flags & MSG_TRUNC) != 0) {
            return false;
        }
        // The reply is a zero-terminated text: anything after a zero byte is not part of it.
        reply.assign(buffer, ::strnlen(buffer, static_cast<std::size_t>(received)));
        return true;
    }
}

}  // namespace

TMessengerBounds MessengerBounds() {
    return {BoundFromEnvironment("QORV_MESSENGER_CONNECT_TIMEOUT_MS", kDefaultConnectBound),
            BoundFromEnvironment("QORV_MESSENGER_REPLY_TIMEOUT_MS", kDefaultReplyBound)};
}

QString MessengerSocketPath() {
    return platform::RuntimeFolder() + QStringLiteral("/tsmrmsgr");
}

bool ExchangeMessengerText(const std::string& request, std::string& reply) {
    const TMessengerBounds bounds = MessengerBounds();
    const QByteArray path = MessengerSocketPath().toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equally long path is refused too, so the zeroed address keeps a terminating zero after
    // the name.
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));

    TSocket socket;
    if (socket.fd() < 0 || !Connect(socket.fd(), address, Clock::now() + bounds.connect)) {
        return false;
    }
    // The clock for the reply starts only once connected, so a slow connect takes nothing from it.
    // With the defaults an exchange ends after about 2 + 5 = 7 seconds at the latest.
    const Clock::time_point replyDeadline = Clock::now() + bounds.reply;
    return SendWhole(socket.fd(), request, replyDeadline) && ReceiveOne(socket.fd(), reply, replyDeadline);
}

}  // namespace qorv::messenger
