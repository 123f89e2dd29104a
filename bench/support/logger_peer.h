#pragma once

// A logger's side of a loopback connection to the collector's TCP server, for the
// collector's benchmarks. Header-only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>

namespace bench {

// A connected socket, or -1.
inline int ConnectLoopback(quint16 port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Reads until `end` arrives or 30 s pass; true when it came.
inline bool ReadUntil(int socket, const QByteArray& end) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (!got.contains(end) && clock.elapsed() < 30000) {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        got.append(buffer, n);
    }
    return got.contains(end);
}

// Sends all of `data`; false when the peer stopped taking it.
inline bool SendAll(int socket, const QByteArray& data) {
    for (qsizetype sent = 0; sent < data.size();) {
        const ssize_t n = ::send(socket, data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

}  // namespace bench
