/*
 * Opens, shares and ends the TCP connections that sessions hold to the collector over the loopback
 * interface. ConnectCollector takes a slot from the process-wide caps, builds the link around a
 * socket and stores it in the session; requests then share that pointer to send and to read byte
 * by byte. Sending and receiving stamp the time of last use, which Expired weighs against the idle
 * limit. Send and the read functions don't take Exchange themselves, so the caller holds it for
 * the whole conversation.
 */
#include "webserver/relay/collector_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <cstdint>

#include "webserver/core/address_caps.h"
#include "webserver/core/request_context.h"
#include "webserver/core/server_properties.h"

namespace {

// A collector that stops reading cannot hold a request thread in a send for longer.
constexpr int kSendTimeoutSeconds = 10;

TAddressCaps& LinkCount() {
    static TAddressCaps caps(kCollectorLinksPerClient, kCollectorLinksInAll);
    return caps;
}

// 127.x.y.z for a client address (FNV-1a of its text); the host part stays in 1..254.
in_addr_t LoopbackAliasOf(const QString& client) {
    std::uint32_t hash = 2166136261u;
    for (const char byte : client.toUtf8()) hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    // Keeps 0 and 255 out of the last octet: a low byte of 253 gives 254, 254 gives 1 and 255
    // gives 2.
    const std::uint32_t host = 1 + (hash & 0xFF) % 254;
    // Bits 8 to 23 fill the middle octets, so hash 0x00ABCDFF gives 127.171.205.2. Two clients
    // whose low 24 bits match share an alias.
    return htonl((127u << 24) | (((hash >> 8) & 0xFFFF) << 8) | host);
}

}  // namespace

TCollectorLink::TCollectorLink(int descriptor, std::shared_ptr<void> slot)
    : socket_(descriptor), slot_(std::move(slot)) {}

bool TCollectorLink::Expired(std::chrono::steady_clock::time_point now, std::chrono::milliseconds loginDeadline,
                             std::chrono::milliseconds idleLimit) {
    std::unique_lock<std::timed_mutex> inUse(Exchange, std::try_to_lock);
    // A held Exchange means a request is talking on the link; trying instead of waiting keeps the
    // caller from stalling behind it.
    if (!inUse.owns_lock()) return false;
    const std::chrono::steady_clock::time_point lastUse{std::chrono::steady_clock::duration(lastUse_.load())};
    return (!LoginSent && now - opened_ > loginDeadline) || now - lastUse > idleLimit || PeerClosed();
}

int CollectorLinkCount(const QString& clientAddress) { return LinkCount().Count(clientAddress); }

bool TCollectorLink::Send(const QByteArray& data) {
    // Stamped before sending, so a failed attempt counts as use too.
    Touch();
    return SendAllBytes(socket_.Descriptor(), data);
}

int TCollectorLink::ReadByte(char& byte, int seconds) {
    const int descriptor = socket_.Descriptor();
    if (descriptor < 0) return -1;
    // Zero seconds still waits 100 ms, the gap that ReadUntilQuiet takes for quiet; 2 seconds wait
    // 2100 ms.
    if (!WaitReadable(descriptor, seconds * 1000 + 100)) return 0;
    for (;;) {
        // Without MSG_DONTWAIT a readiness report that no longer holds would block here past the
        // time limit.
        const ssize_t got = ::recv(descriptor, &byte, 1, MSG_DONTWAIT);
        if (got > 0) {
            Touch();
            return 1;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // An orderly close (recv returning 0) ends here as well as real socket errors.
        return -1;
    }
}

bool TCollectorLink::PeerClosed() {
    const int descriptor = socket_.Descriptor();
    if (descriptor < 0) return true;
    // A closed or failed socket also polls as readable, so nothing readable means the connection
    // still stands.
    if (!WaitReadable(descriptor, 0)) return false;
    char byte = 0;
    // Input that waits ahead of the close is seen first, so the end shows only once those bytes
    // have been read.
    const ssize_t got = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

TCollectorLinkRef ConnectCollector(TIdVardelContext& context) {
    TCollectorLinkRef link;
    try {
        const int port = context.Properties ? context.Properties->CollectorPort : 0;
        std::shared_ptr<void> slot = port > 0 && port < 65536 ? LinkCount().Take(context.ClientAddress) : nullptr;
        if (slot) {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (descriptor >= 0) {
                // From here the link owns descriptor and slot, and a failed connect releases both
                // when candidate goes out of scope.
                auto candidate = std::make_shared<TCollectorLink>(descriptor, std::move(slot));
                sockaddr_in alias{};
                alias.sin_family = AF_INET;
                alias.sin_addr.s_addr = LoopbackAliasOf(context.ClientAddress);
                // Without the alias (a loopback device that has only 127.0.0.1) the link
                // leaves from 127.0.0.1 as before.
                ::bind(descriptor, reinterpret_cast<const sockaddr*>(&alias), sizeof alias);
                // Closing resets the connection at once instead of lingering.
                const linger noLinger{1, 0};
                ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
                const timeval sendTimeout{kSendTimeoutSeconds, 0};
                ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    link = std::move(candidate);
                }
            }
        }
    } catch (...) {
        link.reset();
    }
    // Also runs with a null link, so a failed attempt doesn't leave the session on its former one.
    if (context.SessionSave) context.SessionSave->SetCollectorSocket(link);
    return link;
}

TCollectorLinkRef SessionCollectorLink(TIdVardelContext& context) {
    return context.SessionSave ? context.SessionSave->GetCollectorSocket() : nullptr;
}

void DropCollectorLink(TIdVardelContext& context, const TCollectorLinkRef& link) {
    if (!link) return;
    // Comes before the session is consulted, so another holder blocked on the link wakes even when
    // there is no session.
    link->ShutDown();
    if (!context.SessionSave) return;
    context.SessionSave->With<int>(
        [&link](TVardelSession& session) {
            // Compared inside With because another request may have stored a newer link, which
            // must stay open.
            if (session.CollectorSocket == link) session.CloseCollectorSocket();
            return 0;
        },
        0);
}

int ReadCollectorByte(const TCollectorLinkRef& link, char& byte, int seconds) {
    return link ? link->ReadByte(byte, seconds) : 0;
}

TQuietRead ReadUntilQuiet(const TCollectorLinkRef& link, qsizetype maxBytes, std::chrono::milliseconds maxTime) {
    TQuietRead read;
    QElapsedTimer clock;
    clock.start();
    // The bounds are checked between bytes. A byte every 50 ms never falls quiet, so by default
    // such a stream is cut after 3 seconds, at about 60 bytes.
    while (read.Bytes.size() < maxBytes && clock.elapsed() < maxTime.count()) {
        char byte = 0;
        const int got = ReadCollectorByte(link, byte, 0);
        // Bytes read before the break stay in the result, so the caller can still show them.
        if (got < 0) read.Broken = true;
        if (got < 1) break;
        read.Bytes.append(byte);
    }
    return read;
}
