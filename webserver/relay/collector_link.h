#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/socket_handle.h"

class TIdVardelContext;

// One session's TCP connection to the data collector's logger port on this machine.
// The session holds it shared: closing it from the session (idle end, session end,
// another location) only shuts it down, which wakes a request thread blocked on it;
// the descriptor itself is closed with the last holder, so a number the system hands
// out again is never read or written by a request that still holds the old link.
class TCollectorLink {
public:
    // `slot`: the link's place in the caps on open links, freed with the link.
    TCollectorLink(int descriptor, std::shared_ptr<void> slot);

    // Held by the request that talks on the link, so that two requests of one session
    // cannot interleave their lines and replies on one connection. Take it without the
    // session's lock held.
    std::timed_mutex Exchange;
    // The collector acknowledged an upload without asking for more: it reads one more
    // line and ends the conversation, so the link carries no further upload.
    std::atomic<bool> Spent{false};

    // A login has been sent on the link (a logger's or the terminal's). A link without
    // one is only kept for the logger's answer to the collector's challenge.
    std::atomic<bool> LoginSent{false};

    // A link without a login past `loginDeadline`, idle past `idleLimit`, or ended by
    // the collector; never a link that a request is using.
    bool Expired(std::chrono::steady_clock::time_point now, std::chrono::milliseconds loginDeadline,
                 std::chrono::milliseconds idleLimit);

    void ShutDown() { socket_.ShutDown(); }
    // Sends every byte; false when the link failed.
    bool Send(const QByteArray& data);
    // 1 with a byte, 0 when none came within the seconds plus 100 ms, -1 when the
    // collector closed the connection or the socket failed.
    int ReadByte(char& byte, int seconds);
    // True when the collector has ended the connection (or it failed), without taking
    // any input that waits on it.
    bool PeerClosed();

private:
    void Touch() { lastUse_ = std::chrono::steady_clock::now().time_since_epoch().count(); }

    TSocketHandle socket_;
    std::shared_ptr<void> slot_;
    const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::rep> lastUse_{opened_.time_since_epoch().count()};
};

using TCollectorLinkRef = std::shared_ptr<TCollectorLink>;

// Longest wait for the link of a session that another request of it is using.
inline constexpr std::chrono::seconds kCollectorExchangeWait{30};

// Caps on open links: the collector also caps connections per address, and every link
// comes from this machine, so a few clients must not be able to take them all.
inline constexpr int kCollectorLinksPerClient = 4;
inline constexpr int kCollectorLinksInAll = 24;
// Open links in all and of one client address (for tests).
int CollectorLinkCount(const QString& clientAddress = QString());

// Opens a new connection to the collector's port (server properties) on this machine
// and makes it the session's link, closing one it had; null (and no link) on failure or
// when the caps are reached. The link leaves from a loopback address of its own for
// each client address (127.x.y.z), so the collector's per-address back-off and caps
// hold one client, not every client of the web server.
TCollectorLinkRef ConnectCollector(TIdVardelContext& context);
// The session's link, null when it has none.
TCollectorLinkRef SessionCollectorLink(TIdVardelContext& context);
// Closes the link and forgets it in the session when it is still the session's.
void DropCollectorLink(TIdVardelContext& context, const TCollectorLinkRef& link);
// One byte of the session's link (see TCollectorLink::ReadByte); 0 without a link.
int ReadCollectorByte(const TCollectorLinkRef& link, char& byte, int seconds);

// How a read until quiet ended.
struct TQuietRead {
    QByteArray Bytes;
    bool Broken = false;  // the last read returned -1
};
// Reads until 100 ms pass without a byte, the link fails, or the bounds are reached
// (what is left stays on the link for the next request).
TQuietRead ReadUntilQuiet(const TCollectorLinkRef& link, qsizetype maxBytes = 64 * 1024,
                          std::chrono::milliseconds maxTime = std::chrono::seconds(3));
