/*
 * Plays the logger's side of a connection over a loopback socket. Every read ends in ReadByte,
 * which polls before it receives, and each reader starts one clock, so its time-out covers the
 * whole read and not each byte. Framed traffic passes through Frame on the way out and Deframe on
 * the way in, both taking their key from the same text. Closing by the peer leaves socket_ open
 * until Close is called; only reset_ records how it ended.
 */
#include "tests/support/scripted_logger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>

#include "collector/transports/tcp/logger_crypto.h"

namespace qorv::testing {

namespace {

// The first 32 hexadecimal digits give the 16 key bytes. A shorter text leaves the rest zero:
// "0A1B" gives 0x0A, 0x1B and 14 zero bytes.
AesKey KeyOf(const QString& keyText) {
    AesKey key{};
    const QByteArray bytes = QByteArray::fromHex(keyText.left(32).toLatin1());
    std::copy_n(bytes.constData(), std::min<qsizetype>(16, bytes.size()), key.begin());
    return key;
}

// Clamped at 0 because poll takes a negative time-out as waiting for ever.
int Remaining(const QElapsedTimer& clock, int timeoutMs) {
    return static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed()));
}

}  // namespace

ScriptedLogger::~ScriptedLogger() {
    Close();
}

bool ScriptedLogger::Connect(quint16 port, bool ipv6) {
    Close();
    socket_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        return false;
    }
    int result;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        result = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        result = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (result != 0) {
        Close();
        return false;
    }
    return true;
}

void ScriptedLogger::Close() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

std::optional<quint32> ScriptedLogger::ReadChallenge(int timeoutMs) {
    const QByteArray text = ReadUntil("\r\r", timeoutMs);
    if (!text.startsWith("CHL=") || !text.endsWith("\r\r")) {
        return std::nullopt;
    }
    bool ok = false;
    // Drops the 4 characters before the digits and the 2 after them: "CHL=1A2B\r\r" has 10, so
    // mid(4, 4) gives "1A2B", which is 6699. No digits, or a value beyond 32 bits, clears ok.
    const quint32 challenge = text.mid(4, text.size() - 6).toUInt(&ok, 16);
    return ok ? std::optional<quint32>(challenge) : std::nullopt;
}

bool ScriptedLogger::Send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (socket_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the test process. A partial send continues from the first
        // unsent byte.
        const ssize_t n =
            ::send(socket_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return socket_ >= 0;
}

bool ScriptedLogger::SendFramed(const QByteArray& data, const QString& keyText) {
    return Send(Frame(data, keyText));
}

int ScriptedLogger::ReadByte(int timeoutMs, char& byte) {
    if (socket_ < 0) {
        return -1;
    }
    pollfd entry{socket_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready <= 0) {
        return 0;
    }
    const ssize_t n = ::recv(socket_, &byte, 1, 0);
    if (n == 1) {
        return 1;
    }
    reset_ = n < 0 && errno == ECONNRESET;
    return -1;
}

// Taking one byte at a time leaves whatever follows `end` in the socket for the next read. An
// empty `end` returns at once.
QByteArray ScriptedLogger::ReadUntil(const QByteArray& end, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray data;
    char byte = 0;
    while (!data.endsWith(end) && ReadByte(Remaining(clock, timeoutMs), byte) == 1) {
        data.append(byte);
    }
    return data;
}

QByteArray ScriptedLogger::ReadCount(int count, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray data;
    char byte = 0;
    while (data.size() < count && ReadByte(Remaining(clock, timeoutMs), byte) == 1) {
        data.append(byte);
    }
    return data;
}

// The whole wire is decoded again after each block, since Deframe checks sequences from the first
// block on and rebuilds data. `end` is looked for only at block boundaries, so it must close a
// block. On a sequence error the data before the bad block are returned.
QByteArray ScriptedLogger::ReadFramedUntil(const QByteArray& end, const QString& keyText, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray wire;
    QByteArray data;
    while (!data.endsWith(end)) {
        const QByteArray block = ReadCount(16, Remaining(clock, timeoutMs));
        if (block.size() < 16) {
            break;
        }
        wire += block;
        if (!Deframe(wire, keyText, data)) {
            break;
        }
    }
    return data;
}

QByteArray ScriptedLogger::ReadToEnd(int timeoutMs, bool* closed, bool* reset) {
    QElapsedTimer clock;
    clock.start();
    QByteArray data;
    // Cleared so that an earlier read's reset isn't reported when this one times out.
    reset_ = false;
    bool ended = false;
    for (;;) {
        char byte = 0;
        const int result = ReadByte(Remaining(clock, timeoutMs), byte);
        if (result == 1) {
            data.append(byte);
            continue;
        }
        ended = result < 0;
        break;
    }
    if (closed) {
        *closed = ended;
    }
    if (reset) {
        *reset = reset_;
    }
    return data;
}

// The challenge is written without leading zeros: for 0xAB and password "pw" the hashed text is
// "pwAB", while AesKeyText puts the challenge first and hashes "ABpw".
QString ScriptedLogger::Md5Proof(const QString& password, quint32 challenge) {
    return Md5Hex(password + QString::number(challenge, 16).toUpper()).toLower();
}

QString ScriptedLogger::AesKeyText(const QString& password, quint32 challenge) {
    return Md5Hex(QString::number(challenge, 16).toUpper() + password);
}

// Twenty bytes become two blocks, of 15 and 5, whose last bytes are 0xF0 and 0x51 before
// encryption; unused bytes stay zero. The sequence wraps to 0 after 15. Empty data still give one
// block, with count 0.
QByteArray ScriptedLogger::Frame(const QByteArray& data, const QString& keyText) {
    const AesKey key = KeyOf(keyText);
    QByteArray wire;
    qsizetype at = 0;
    int sequence = 0;
    do {
        const int count = static_cast<int>(std::min<qsizetype>(15, data.size() - at));
        AesBlock block{};
        for (int i = 0; i < count; ++i) {
            block[static_cast<size_t>(i)] = static_cast<std::uint8_t>(data[at + i]);
        }
        block[15] = static_cast<std::uint8_t>((count << 4) | (sequence++ & 15));
        AesEncryptBlock(block, key);
        wire.append(reinterpret_cast<const char*>(block.data()), 16);
        at += count;
    } while (at < data.size());
    return wire;
}

bool ScriptedLogger::Deframe(const QByteArray& wire, const QString& keyText, QByteArray& data) {
    const AesKey key = KeyOf(keyText);
    data.clear();
    int previous = -1;
    for (qsizetype at = 0; at + 16 <= wire.size(); at += 16) {
        AesBlock block{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(wire.constData() + at), 16, block.begin());
        AesDecryptBlock(block, key);
        const int sequence = block[15] & 15;
        // Sequence 0 is accepted anywhere, because each Frame call starts again at 0; after 2,
        // only 3 or 0 passes. With previous at -1 the first block must carry 0.
        if (sequence != 0 && sequence != ((previous + 1) & 15)) {
            return false;
        }
        previous = sequence;
        data.append(reinterpret_cast<const char*>(block.data()), block[15] >> 4);
    }
    return true;
}

}  // namespace qorv::testing
