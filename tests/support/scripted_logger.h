#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "tests/support/loopback_ports.h"

namespace qorv::testing {

// A field logger (or terminal, or DirectIP gateway) played by a test: connects over
// loopback, reads the challenge, sends lines and data, raw or AES-framed, and reads the
// collector's replies. Every read waits at most the given time; nothing loops unbounded.
class ScriptedLogger {
public:
    ScriptedLogger() = default;
    ~ScriptedLogger();
    ScriptedLogger(const ScriptedLogger&) = delete;
    ScriptedLogger& operator=(const ScriptedLogger&) = delete;

    bool Connect(quint16 port, bool ipv6 = false);
    void Close();
    bool IsConnected() const { return socket_ >= 0; }

    // "CHL=<hex>\r\r" read and decoded; none when it did not come in time.
    std::optional<quint32> ReadChallenge(int timeoutMs = 3000);

    bool Send(const QByteArray& bytes);
    // Framed as a logger frames: blocks of up to 15 bytes, byte 15 (count << 4) | sequence,
    // each block encrypted on its own with the key of `keyText`.
    bool SendFramed(const QByteArray& data, const QString& keyText);

    // Raw bytes until `end` has been read (included), the time runs out or the peer
    // closes; whatever came.
    QByteArray ReadUntil(const QByteArray& end, int timeoutMs = 3000);
    // Exactly `count` raw bytes, or what came before the time ran out.
    QByteArray ReadCount(int count, int timeoutMs = 3000);
    // AES blocks read and deframed until the data end with `end`.
    QByteArray ReadFramedUntil(const QByteArray& end, const QString& keyText, int timeoutMs = 3000);
    // Everything until the peer closes. `closed` tells whether it did so in time;
    // `reset` whether the close was a reset rather than an orderly end.
    QByteArray ReadToEnd(int timeoutMs, bool* closed = nullptr, bool* reset = nullptr);

    // The password proof a logger sends: MD5 of the password followed by the challenge
    // in upper-case hexadecimal, written here in lower case.
    static QString Md5Proof(const QString& password, quint32 challenge);
    // The AES key text both sides derive from challenge and password.
    static QString AesKeyText(const QString& password, quint32 challenge);
    static QByteArray Frame(const QByteArray& data, const QString& keyText);
    // Decodes whole blocks; false when a block's sequence is out of order.
    static bool Deframe(const QByteArray& wire, const QString& keyText, QByteArray& data);

private:
    // One byte: 1, 0 on time-out, -1 when closed (reset_ tells how).
    int ReadByte(int timeoutMs, char& byte);

    int socket_ = -1;
    bool reset_ = false;
};

}  // namespace qorv::testing
