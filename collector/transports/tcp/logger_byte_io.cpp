/*
 * Reads and writes a logger's socket, with AES blocks when Aes is set. Raw input is fetched in
 * chunks of up to 4096 bytes into pending_ and handed out byte by byte; ReceiveByte takes
 * decrypted bytes from blocks built on that, and ReadLine works on top of it. The byte calls
 * return 1 for a byte, 0 for a timeout and -1 when reading cannot go on, be it a stop request, the
 * deadline or an error.
 */
#include "collector/transports/tcp/logger_byte_io.h"

#include <sys/socket.h>

#include <QElapsedTimer>
#include <QThread>
#include <cerrno>

#include "datastore/common/date_time.h"
#include "unattended/status_display.h"

namespace {

// A blocked read looks at the stop request at least this often.
constexpr int kStopCheckMs = 100;

}  // namespace

TLoggerByteIo::TLoggerByteIo(std::shared_ptr<TSocketHandle> socket, TStatusDisplay* statusDisplay)
    : socket_(std::move(socket)), statusDisplay_(statusDisplay) {}

// Looks at the calling thread, so a stop is noticed only by calls made on the thread that was
// asked to stop.
bool TLoggerByteIo::StopRequested() const {
    return QThread::currentThread()->isInterruptionRequested();
}

void TLoggerByteIo::ShowStatus(const QString& text) const {
    if (statusDisplay_) {
        statusDisplay_->InsertLineAndTrim(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss "), Now()) +
                                          QStringLiteral("%1 %2").arg(PeerAddress, text));
    }
}

namespace {

QByteArray Framed(const QByteArray& data, const QString& keyText) {
    return keyText.size() >= 32 ? FrameAesData(data, keyText) : data;
}

}  // namespace

int TLoggerByteIo::SendData(const QByteArray& data) {
    return SendAllBytes(Descriptor(), Framed(data, Aes ? Aes->KeyText : QString()))
               ? static_cast<int>(data.size())
               : -1;
}

int TLoggerByteIo::SendTo(const TSocketRef& partner, const QByteArray& data, const QString& keyText) {
    return partner && partner->SendFromPartner(Framed(data, keyText)) ? static_cast<int>(data.size()) : -1;
}

void TLoggerByteIo::SetDeadline(qint64 milliseconds) {
    deadline_ = milliseconds < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(milliseconds);
}

// Bytes in pending_ have already left the socket, so waiting on the descriptor alone would miss
// them.
bool TLoggerByteIo::WaitForInput(int timeoutMs) {
    return pendingPos_ < pending_.size() || WaitReadable(Descriptor(), timeoutMs);
}

int TLoggerByteIo::RawReceiveByte(int timeoutMs, char& byte) {
    if (pendingPos_ < pending_.size()) {
        byte = pending_[pendingPos_++];
        return 1;
    }
    const int descriptor = Descriptor();
    if (descriptor < 0) {
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (StopRequested() || deadline_.hasExpired()) {
            return -1;
        }
        // remainingTime is -1 for a deadline of Forever, so the timeout stands in for it. With a
        // timeout of 5000 ms and 4950 ms gone, left and the wait are 50; with 1000 ms gone, left
        // is 4000 and the wait is cut to 100.
        const qint64 left =
            std::min<qint64>(timeoutMs - clock.elapsed(),
                             deadline_.remainingTime() < 0 ? timeoutMs : deadline_.remainingTime());
        const int wait = static_cast<int>(std::clamp<qint64>(left, 0, kStopCheckMs));
        if (WaitReadable(descriptor, wait)) {
            char buffer[4096];
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                pending_ = QByteArray(buffer, got);
                pendingPos_ = 1;
                byte = pending_[0];
                return 1;
            }
            // Zero bytes mean that the peer has closed. EAGAIN and EINTR are no failure: the loop
            // waits again while time is left.
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                return -1;
            }
        }
        if (left <= 0) {
            return 0;
        }
    }
}

int TLoggerByteIo::ReceiveByte(int timeoutMs, char& byte) {
    if (!Aes) {
        return RawReceiveByte(timeoutMs, byte);
    }
    // This is a loop because an accepted block may hold no data bytes, and then the next one is
    // needed.
    while (Aes->Position >= AesBlockCount(*Aes)) {
        char first = 0;
        const int result = RawReceiveByte(timeoutMs, first);
        if (result != 1) {
            return result;
        }
        QByteArray rest;
        // Once a block has begun, its other 15 bytes get at least AesBlockRestMs each. Running out
        // of time here gives -1 and not 0, because the bytes already taken cannot be read again.
        if (!ReadBytes(rest, 15, std::max(timeoutMs, AesBlockRestMs), false)) {
            return -1;
        }
        int received = 0, expected = 0;
        if (!AcceptAesBlock(*Aes, first + rest, received, expected)) {
            ShowStatus(QString::asprintf("SeqNr mismatch in AES block, got: %02X, but expected: %02X",
                                         received, expected));
            return -1;
        }
    }
    byte = static_cast<char>(Aes->Block[Aes->Position++]);
    return 1;
}

// The timeout applies to each byte, not to the whole: 15 bytes at 1000 ms may take nearly 15 s.
// After a failure the buffer still has its full size, with zeros where no byte arrived.
bool TLoggerByteIo::ReadBytes(QByteArray& buffer, int count, int timeoutMs, bool deframe) {
    buffer = QByteArray(count, '\0');
    for (int i = 0; i < count; ++i) {
        if (StopRequested()) {
            return false;
        }
        char byte = 0;
        const int result = deframe ? ReceiveByte(timeoutMs, byte) : RawReceiveByte(timeoutMs, byte);
        if (result != 1) {
            return false;
        }
        buffer[i] = byte;
    }
    return true;
}

// An empty result may be an empty line, a timeout, a lost connection or a line that is too long;
// the caller cannot tell these apart.
QByteArray TLoggerByteIo::ReadLine(const QString& prompt, bool starEcho, int timeoutMs, bool echo,
                                   char terminator) {
    if (!prompt.isEmpty()) {
        SendData(QStringLiteral("\r\n%1: ").arg(prompt).toLatin1());
    }
    QByteArray line;
    for (;;) {
        char byte = 0;
        if (ReceiveByte(timeoutMs, byte) != 1) {
            return {};
        }
        if (echo) {
            const bool star = starEcho && static_cast<unsigned char>(byte) >= 32;
            SendData(star ? QByteArray("*") : QByteArray(1, byte));
        }
        if (byte == terminator) {
            return line;
        }
        if (line.size() >= kMaxLineLength) {
            return {};  // one byte too many without the terminator
        }
        if (byte == '\b') {
            line.chop(1);
        } else {
            line.append(byte);
        }
    }
}
