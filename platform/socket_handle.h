#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <memory>

// One accepted TCP connection of the logger protocol. The descriptor is closed only
// through this object, under its lock, so another thread that wants the conversation to
// end (the shutdown) can shut it down safely even while it is being closed: it never
// touches a descriptor number that the system may already have handed out again.
class TSocketHandle {
public:
    explicit TSocketHandle(int descriptor) : descriptor_(descriptor) {}
    ~TSocketHandle();
    TSocketHandle(const TSocketHandle&) = delete;
    TSocketHandle& operator=(const TSocketHandle&) = delete;

    // The descriptor; -1 once closed. Only the owning connection uses it for I/O.
    int Descriptor() const;
    // Wakes whoever blocks on the socket: reads then fail, sends fail.
    void ShutDown();
    // Ends the conversation politely: the replies already sent are delivered, then the
    // peer sees the close. What the peer still sends is read and dropped for up to
    // `drainMs`, so that unread input does not make the system reset the connection
    // (which can lose the last reply on the way).
    void CloseGracefully(int drainMs);
    // Closes at once; waits for a partner's send that is running (bounded by the
    // socket's send time-out).
    void Close();
    // Sends every byte from another conversation's thread (the partner of a link or
    // tunnel): the descriptor is not closed, and so not handed out again, while the send
    // runs. False when the socket is closed or the send fails.
    bool SendFromPartner(const QByteArray& data);

private:
    mutable QMutex mutex_;
    QWaitCondition sendsDone_;
    int descriptor_;
    int partnerSends_ = 0;
};

// A socket as the shared tables hold it (the station table, the tunnel list): the other
// conversation may end and close it at any time; null when none.
using TSocketRef = std::shared_ptr<TSocketHandle>;

// Sends every byte, without SIGPIPE for a peer that has gone; false when the send fails.
bool SendAllBytes(int descriptor, const QByteArray& data);
// Waits up to `timeoutMs` (0: one look) until the socket has input or an error.
bool WaitReadable(int descriptor, int timeoutMs);
// The peer's address as text: dotted IPv4 form, or the IPv6 text form.
QString PeerAddressText(int descriptor);
