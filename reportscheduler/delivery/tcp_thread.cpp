/*
 * Writes a finished report as raw bytes onto a TCP connection. DeliverReport checks the port,
 * resolves the host to an IPv4 address, connects with a time limit, sends the report block by
 * block, then shuts down its sending side and waits briefly for the peer to close. Failures before
 * the first byte share one "Failed to open" text, while later ones name the send error or the
 * stop. No step can block without limit except the name lookup, which uses the resolver's own
 * time-outs.
 */
#include "reportscheduler/delivery/tcp_thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reportengine/delivery/host_types.h"

namespace {

// The size also sets how often a stop request is noticed, as it is checked after each send.
constexpr int kBlock = 1024;
constexpr int kTcpConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 30000;
// How long the peer may take to close its side after ours is shut down.
constexpr int kCloseWaitMs = 5000;

// The dotted IPv4 address, or the first IPv4 address of the name; false when none.
bool ResolveIPv4(const QString& host, in_addr& address) {
    const QByteArray name = host.toUtf8();
    // A dotted address is taken as it is, without a lookup.
    if (::inet_pton(AF_INET, name.constData(), &address) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found) {
        return false;
    }
    // The address is copied out before the result list is freed.
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Connects within the time-out; the socket stays blocking afterwards.
bool ConnectWithin(int socket, const sockaddr_in& peer, int timeoutMs) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    // A non-blocking connect normally reports EINPROGRESS; the outcome is known once the socket
    // becomes writable.
    if (result != 0 && errno == EINPROGRESS) {
        pollfd wait{socket, POLLOUT, 0};
        result = ::poll(&wait, 1, timeoutMs) == 1 ? 0 : -1;
        int error = 0;
        socklen_t length = sizeof error;
        // A refused connection makes the socket writable too, so only SO_ERROR tells success from
        // failure.
        if (result == 0 && (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)) {
            result = -1;
        }
    }
    ::fcntl(socket, F_SETFL, flags);
    return result == 0;
}

// After our side is shut down: reads until the peer closes (or the wait ends), so that
// the close sends no reset that could drop bytes still on their way.
void CloseGracefully(int socket) {
    char discard[512];
    // With a wait of 5000 / 100 = 50 ms a round, a silent peer is given up after about 5 seconds;
    // one that keeps sending is cut off after 100 reads.
    for (int rounds = 0; rounds < 100; ++rounds) {
        pollfd wait{socket, POLLIN, 0};
        if (::poll(&wait, 1, kCloseWaitMs / 100) != 1) {
            continue;
        }
        // Zero means the peer has closed its side, a negative result that the connection broke.
        if (::recv(socket, discard, sizeof discard, 0) <= 0) {
            break;
        }
    }
    ::close(socket);
}

}  // namespace

TTCPThread::TTCPThread(const TReportThreadSetup& setup) : TReportThread(QStringLiteral("TCPThread"), setup) {}

TTCPThread::~TTCPThread() {
    // Ends the thread before this class's part of the object goes, since the running thread calls
    // DeliverReport.
    StopAndWait();
}

bool TTCPThread::DeliverReport() {
    StatusText = QStringLiteral("Dumping report: ") + Task->ReportName + QStringLiteral(" to: ") + Built.HostAddress;
    ShowStatus();
    const TReportHostAddress address = SplitReportHostAddress(htTcp, Built.HostAddress);
    const QString openError =
        QStringLiteral("Failed to open TCP socket: %1:%2").arg(address.Host).arg(address.Port);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(address.Port));
    // The cast to 16 bits would turn 65559 into port 23, so the full number is tested before the
    // address is used.
    if (address.Port <= 0 || address.Port > 65535 || !ResolveIPv4(address.Host, peer.sin_addr)) {
        Task->ErrorText = openError;
        return false;
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || !ConnectWithin(socket, peer, kTcpConnectTimeoutMs)) {
        if (socket >= 0) {
            ::close(socket);
        }
        Task->ErrorText = openError;
        return false;
    }
    // Limits a blocked send: when the peer stops reading for 30 seconds, send fails instead of
    // holding the thread.
    timeval timeout{kSendTimeoutMs / 1000, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const QByteArray& report = Built.Report;
    // A report of 2500 bytes goes out as 1024, 1024 and 452 when each send is complete. An empty
    // report sends nothing and still counts as delivered.
    for (qsizetype offset = 0; offset < report.size();) {
        const qsizetype length = std::min<qsizetype>(kBlock, report.size() - offset);
        const ssize_t sent = ::send(socket, report.constData() + offset, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent <= 0 || StopRequested()) {
            Task->ErrorText = QStringLiteral("Failed to send report to %1:%2: %3")
                                  .arg(address.Host)
                                  .arg(address.Port)
                                  .arg(sent <= 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                                 : QStringLiteral("stopped"));
            ::close(socket);
            return false;
        }
        // A send may take fewer bytes than offered, so the next block starts after what was really
        // accepted.
        offset += sent;
    }
    ::shutdown(socket, SHUT_WR);
    CloseGracefully(socket);
    return true;
}
