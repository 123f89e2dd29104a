#include "tests/support/loopback_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

namespace qorv::testing {

namespace {

// Shared by every test process on the machine (and by scripts/test-postgres): a port is
// handed out only to the process that holds the lock on its file here.
constexpr const char* kLockFolder = "/tmp/qorv-test-ports";
// Ports below this are left to services of the machine.
constexpr int kLowestPort = 10000;

struct PortRange {
    int First;
    int Last;
};

// The range the kernel takes the local ports of outgoing connections from (and of
// sockets bound to port 0).
PortRange EphemeralRange() {
    PortRange range{32768, 60999};
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        int first = 0;
        int last = 0;
        if (std::sscanf(file.readAll().constData(), "%d %d", &first, &last) == 2 && first <= last) {
            range = {first, last};
        }
    }
    return range;
}

// The ports outside the ephemeral range that tests may be handed.
std::vector<PortRange> CandidateRanges() {
    const PortRange ephemeral = EphemeralRange();
    std::vector<PortRange> ranges;
    for (const PortRange& r : {PortRange{kLowestPort, ephemeral.First - 1}, PortRange{ephemeral.Last + 1, 65535}}) {
        const PortRange clipped{std::max(r.First, kLowestPort), std::min(r.Last, 65535)};
        if (clipped.First <= clipped.Last) {
            ranges.push_back(clipped);
        }
    }
    return ranges;
}

// Whether nothing holds the port on any IPv4 or IPv6 address (no SO_REUSEADDR, so a
// port with connections still closing counts as held).
bool Unused(quint16 port) {
    const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const bool v4Free = v4 >= 0 && ::bind(v4, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (v4 >= 0) {
        ::close(v4);
    }
    if (!v4Free) {
        return false;
    }
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6 < 0) {
        return true;  // no IPv6 on this machine
    }
    const int yes = 1;
    ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_any;
    address6.sin6_port = htons(port);
    const bool v6Free = ::bind(v6, reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0 ||
                        errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT;
    ::close(v6);
    return v6Free;
}

// The lock on the port's file, taken without waiting; -1 when another process holds it.
// The descriptor stays open for the life of the process.
int LockPort(quint16 port) {
    static const bool folderReady = [] {
        ::mkdir(kLockFolder, 01777);
        // Test processes of other users share the folder.
        ::chmod(kLockFolder, 01777);
        return true;
    }();
    (void)folderReady;
    const QByteArray path = QByteArray(kLockFolder) + '/' + QByteArray::number(port);
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::fchmod(fd, 0666);
    } else {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

quint16 FreeTcpPort() {
    static std::mutex mutex;
    static unsigned next = static_cast<unsigned>(::getpid()) * 7919u;
    const std::lock_guard<std::mutex> hold(mutex);
    const std::vector<PortRange> ranges = CandidateRanges();
    unsigned count = 0;
    for (const PortRange& r : ranges) {
        count += static_cast<unsigned>(r.Last - r.First + 1);
    }
    // Each process starts at its own place in the ranges, so that concurrent processes
    // seldom try the same ports.
    for (unsigned tried = 0; tried < count; ++tried) {
        unsigned index = next++ % count;
        quint16 port = 0;
        for (const PortRange& r : ranges) {
            const unsigned size = static_cast<unsigned>(r.Last - r.First + 1);
            if (index < size) {
                port = static_cast<quint16>(r.First + static_cast<int>(index));
                break;
            }
            index -= size;
        }
        const int lock = LockPort(port);
        if (lock < 0) {
            continue;
        }
        if (Unused(port)) {
            return port;  // the lock stays held until the process ends
        }
        ::close(lock);
    }
    std::fprintf(stderr, "FreeTcpPort: no free port outside the ephemeral range\n");
    return 0;
}

quint16 ReportedPort(const QString& output) {
    static const QRegularExpression line(QStringLiteral("^READY (\\d+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(output);
    return match.hasMatch() ? static_cast<quint16>(match.captured(1).toUInt()) : 0;
}

bool AcceptsConnection(quint16 port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

}  // namespace qorv::testing
