#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <memory>

#include "platform/socket_handle.h"
#include "collector/transports/tcp/logger_crypto.h"

class TStatusDisplay;

// The reads and writes of one logger connection. Everything the protocol sends after
// the challenge goes through SendData and everything it receives through ReceiveByte,
// so a connection that asked for AES is framed both ways.
//
// Reads: 1 with a byte, 0 on time-out, -1 when the socket failed, the peer closed or
// the thread was asked to stop. Time-outs are per byte, in milliseconds; 0 looks once.
class TLoggerByteIo {
public:
    TLoggerByteIo(std::shared_ptr<TSocketHandle> socket, TStatusDisplay* statusDisplay);

    int Descriptor() const { return socket_->Descriptor(); }
    const std::shared_ptr<TSocketHandle>& Socket() const { return socket_; }

    QString PeerAddress;
    // The connection's AES state; none when it does not use AES.
    std::unique_ptr<QORV_AES> Aes;
    // At least this long per byte for the 15 bytes after the first of an AES block.
    int AesBlockRestMs = 8000;

    // "yyyy-mm-dd hh:nn:ss <peer> <text>" on top of the status display, when there is one.
    void ShowStatus(const QString& text) const;

    // Sends on this connection, AES-framed when the connection has a key text of 32
    // characters or more. Returns the data length, or -1 when the send failed.
    int SendData(const QByteArray& data);
    // Sends on another connection's socket, framed with the given key text (the partner
    // of a link receives in its own framing). Returns the data length, or -1.
    static int SendTo(const TSocketRef& partner, const QByteArray& data, const QString& keyText);

    // One deadline over all reads, beside the time-out of each byte: a peer that sends a
    // byte now and then cannot hold the connection past it (reads then fail). A negative
    // time clears it.
    void SetDeadline(qint64 milliseconds);
    bool DeadlineExpired() const { return deadline_.hasExpired(); }

    // True once input is waiting (or the socket has failed), without taking it.
    bool WaitForInput(int timeoutMs);
    int RawReceiveByte(int timeoutMs, char& byte);
    int ReceiveByte(int timeoutMs, char& byte);
    // Reads `count` bytes; false at the first one that does not come. `buffer` holds
    // what came, padded with zero bytes to `count`.
    bool ReadBytes(QByteArray& buffer, int count, int timeoutMs, bool deframe);
    // A line up to the terminator (which is not part of it). A prompt is sent first as
    // "\r\n<prompt>: ". With echo every byte goes back at once, as "*" for printable
    // bytes with star echo. A backspace removes the last byte. Empty on time-out, read
    // failure or a line of more than 2048 bytes.
    QByteArray ReadLine(const QString& prompt, bool starEcho, int timeoutMs, bool echo, char terminator);

    static constexpr int kMaxLineLength = 2048;

private:
    bool StopRequested() const;

    std::shared_ptr<TSocketHandle> socket_;
    TStatusDisplay* statusDisplay_;
    // Bytes received but not yet handed out: the socket is read in chunks.
    QByteArray pending_;
    qsizetype pendingPos_ = 0;
    QDeadlineTimer deadline_{QDeadlineTimer::Forever};
};
