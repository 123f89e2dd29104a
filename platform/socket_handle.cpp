/*
 * Lets three parties use one socket: the thread that owns the conversation, a partner's thread
 * that sends into it, and a thread that wants it to end. The mutex guards the descriptor and the
 * count of partner sends in progress. Waiting and sending run outside the lock on a copy of the
 * descriptor, so ShutDown can always get in and wake them. Close gives the number back to the
 * system only once the count is zero.
 */
#include "platform/socket_handle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QMutexLocker>
#include <cerrno>

TSocketHandle::~TSocketHandle() {
    Close();
}

int TSocketHandle::Descriptor() const {
    QMutexLocker lock(&mutex_);
    return descriptor_;
}

// The descriptor stays open and keeps its number: blocked calls return, and the owner still has to
// call Close.
void TSocketHandle::ShutDown() {
    QMutexLocker lock(&mutex_);
    if (descriptor_ >= 0) {
        ::shutdown(descriptor_, SHUT_RDWR);
    }
}

void TSocketHandle::CloseGracefully(int drainMs) {
    int descriptor;
    {
        // Only copied under the lock: holding it through the drain would keep ShutDown out for up
        // to `drainMs`.
        QMutexLocker lock(&mutex_);
        descriptor = descriptor_;
    }
    if (descriptor < 0) {
        return;
    }
    // Our side is done: the system sends what is queued, then the end of the stream.
    ::shutdown(descriptor, SHUT_WR);
    QElapsedTimer clock;
    clock.start();
    char buffer[512];
    for (;;) {
        // Measured from the start, so a peer that keeps sending cannot stretch the drain: with
        // `drainMs` 500 and 480 ms gone, the next wait is at most 20 ms.
        const qint64 left = drainMs - clock.elapsed();
        if (left <= 0 || !WaitReadable(descriptor, static_cast<int>(left))) {
            break;
        }
        // Readiness does not promise data, so the read must not block. EAGAIN and EINTR lead to
        // another round within the time left.
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
            break;  // the peer closed too, or the socket was shut down
        }
    }
    Close();
}

void TSocketHandle::Close() {
    QMutexLocker lock(&mutex_);
    // The wait releases the mutex, which SendFromPartner needs to count itself out; the loop tests
    // again after each wake-up.
    while (partnerSends_ > 0) {
        sendsDone_.wait(&mutex_);
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool TSocketHandle::SendFromPartner(const QByteArray& data) {
    int descriptor;
    {
        QMutexLocker lock(&mutex_);
        if (descriptor_ < 0) {
            return false;
        }
        descriptor = descriptor_;
        // Counted in the same locked step as the check above, so Close either sees this send or
        // has already set the descriptor to -1.
        ++partnerSends_;
    }
    // Not under the lock: a shutdown must still be able to wake a send that hangs.
    const bool sent = SendAllBytes(descriptor, data);
    QMutexLocker lock(&mutex_);
    if (--partnerSends_ == 0) {
        sendsDone_.wakeAll();
    }
    return sent;
}

// The system may take only part of the data: of 1000 bytes, 600 may go first and the loop sends
// the other 400. After a false, the peer may therefore have received a part.
bool SendAllBytes(int descriptor, const QByteArray& data) {
    if (descriptor < 0) {
        return false;
    }
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t sent = ::send(descriptor, next, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        next += sent;
        left -= sent;
    }
    return true;
}

bool WaitReadable(int descriptor, int timeoutMs) {
    if (descriptor < 0) {
        return false;
    }
    pollfd entry{descriptor, POLLIN, 0};
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // A signal restarts the wait with the time that remains. It is held at 0 or above because
        // poll takes a negative time-out as "wait forever".
        const int left = static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed()));
        const int ready = ::poll(&entry, 1, left);
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Empty when the socket has no peer or is of another family. An IPv4 peer on an IPv6 socket
// appears in the mapped IPv6 form.
QString PeerAddressText(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return QString::fromLatin1(text);
}
