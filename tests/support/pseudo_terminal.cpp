/*
 * Opens a raw pseudo-terminal pair and moves bytes through its master end with bounded waits. The
 * constructor either fills both descriptors and the path or leaves both descriptors at -1, and
 * Write and Read give up at once while master_ is -1. The master is non-blocking, so poll does the
 * waiting.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace qorv::testing {

PseudoTerminal::PseudoTerminal() {
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (::openpty(&master_, &device_, name, &raw, nullptr) != 0) {
        master_ = device_ = -1;
        return;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(device_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

// Resetting the descriptors to -1 lets the destructor run after an explicit Close without closing
// a reused descriptor number.
void PseudoTerminal::Close() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (device_ >= 0) {
        ::close(device_);
        device_ = -1;
    }
}

bool PseudoTerminal::Write(const QByteArray& bytes) {
    qsizetype written = 0;
    int stalls = 0;
    while (master_ >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // The line is full: wait a little for the reader, but not for ever.
        pollfd out{master_, POLLOUT, 0};
        // Time-outs add up over the whole call, even when bytes went out in between: the 51st ends
        // it, after about 5 seconds of waiting.
        if (::poll(&out, 1, 100) == 0 && ++stalls > 50) {
            return false;
        }
    }
    return master_ >= 0;
}

QByteArray PseudoTerminal::Read(int timeoutMs) {
    QByteArray bytes;
    if (master_ < 0) {
        return bytes;
    }
    pollfd in{master_, POLLIN, 0};
    if (::poll(&in, 1, timeoutMs) <= 0 || (in.revents & POLLIN) == 0) {
        return bytes;
    }
    char buffer[4096];
    ssize_t n = 0;
    // Drains what is queued; O_NONBLOCK makes the last read fail instead of blocking.
    while ((n = ::read(master_, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, n);
    }
    return bytes;
}

}  // namespace qorv::testing
