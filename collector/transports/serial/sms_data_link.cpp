#include "collector/transports/serial/sms_data_link.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <algorithm>

namespace {

// How long one wait for input lasts at most, so that an abort is seen soon.
constexpr int kPollSliceMs = 50;

// A final result code ends every answer of a modem, on a line of its own.
bool IsFinalResult(const QByteArray& line) {
    return line == "OK" || line == "ERROR" || line.startsWith("+CME ERROR") || line.startsWith("+CMS ERROR");
}

// A modem's answer as a part of an error text: on one line, and not endless.
QString ReplyText(const QByteArray& reply) {
    QString text = QString::fromLatin1(reply.left(512));
    for (QChar& c : text) {
        if (c < QLatin1Char(' ')) {
            c = QLatin1Char(' ');
        }
    }
    return text.simplified();
}

}  // namespace

SmsDataLink::SmsDataLink(QSerialPort* port, TSmsTimeouts timeouts, std::function<bool()> aborted)
    : port_(port), timeouts_(timeouts), aborted_(std::move(aborted)) {}

bool SmsDataLink::WriteText(const QByteArray& text) {
    if (!port_ || !port_->isOpen()) {
        return false;
    }
    // The rest of an earlier answer must not be read as the answer to this command.
    port_->clear(QSerialPort::AllDirections);
    pending_.clear();
    pendingRead_ = 0;
    if (port_->write(text) != text.size()) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = 20LL * text.size() + 3000;
    while (port_->bytesToWrite() > 0) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0 || !port_->waitForBytesWritten(static_cast<int>(left))) {
            return false;
        }
    }
    return true;
}

bool SmsDataLink::ReadReply(QByteArray& reply, const QByteArray& expected, int timeoutMs) {
    reply.clear();
    if (!port_ || !port_->isOpen()) {
        return false;
    }
    qsizetype received = 0;  // NUL bytes included, so that a stream of them ends too
    QElapsedTimer sinceByte;
    sinceByte.start();
    while (true) {
        if (pendingRead_ >= pending_.size()) {
            if (aborted_ && aborted_()) {
                return false;
            }
            const qint64 left = timeoutMs - sinceByte.elapsed();
            if (left <= 0) {
                return false;
            }
            if (port_->bytesAvailable() > 0 ||
                port_->waitForReadyRead(static_cast<int>(std::min<qint64>(left, kPollSliceMs)))) {
                pending_ = port_->read(kMaxReplyBytes);
                pendingRead_ = 0;
            } else if (port_->error() == QSerialPort::ReadError || port_->error() == QSerialPort::ResourceError) {
                return false;  // the device is gone
            } else {
                port_->clearError();
            }
            continue;
        }
        const char byte = pending_[pendingRead_++];
        sinceByte.restart();
        if (++received > kMaxReplyBytes) {
            return false;
        }
        if (byte == 0) {
            continue;
        }
        reply.append(byte);
        if (byte != '\r' && byte != '\n') {
            continue;
        }
        // Only whole lines count: a sender's name such as "BOOK" in a listing entry
        // must not end the answer early. An expected result code must be the whole
        // line; other expected texts ("READY") may stand within an answer line.
        const qsizetype start = std::max(reply.lastIndexOf('\r', reply.size() - 2),
                                         reply.lastIndexOf('\n', reply.size() - 2)) + 1;
        const QByteArray line = reply.mid(start, reply.size() - 1 - start).trimmed().toUpper();
        if (line == expected || (!IsFinalResult(expected) && line.contains(expected))) {
            return true;
        }
        if (IsFinalResult(line)) {
            return false;  // the answer is complete without the expected text
        }
    }
}

bool SmsDataLink::SendCommand(const QByteArray& command, QByteArray& reply, const QByteArray& expected,
                              int timeoutMs) {
    for (int attempt = 0; attempt < Tries; ++attempt) {
        if (aborted_ && aborted_()) {
            return false;
        }
        if (WriteText(command + '\r') && ReadReply(reply, expected, timeoutMs)) {
            return true;
        }
    }
    return false;
}

bool SmsDataLink::InitModem() {
    QByteArray reply;
    if (!SendCommand("atz", reply, "OK", timeouts_.CommandMs)) {
        LastError = QStringLiteral("Error: GSM Modem not connected.");
        return false;
    }
    if (!SendCommand("at+CPIN?", reply, "READY", timeouts_.CommandMs)) {
        LastError =
            QStringLiteral("Error: GSM card not installed OR requires a PIN, please remove the PIN!.  Response: ") +
            ReplyText(reply);
        return false;
    }
    if (!SendCommand("at+cmgf=0", reply, "OK", timeouts_.CommandMs)) {
        LastError = QStringLiteral("Error: Setting GSM to PDU mode failed. Response: ") + ReplyText(reply);
        return false;
    }
    return true;
}

bool SmsDataLink::ReadMessages(QList<TSmsMessage>& messages) {
    QByteArray reply;
    if (!SendCommand("at+cmgl=4", reply, "OK", timeouts_.ListingMs)) {
        LastError = QStringLiteral("Error: Reading SMS messages failed. Response:") + ReplyText(reply);
        return false;
    }
    messages.append(ParseMessageListing(reply));
    return true;
}

bool SmsDataLink::DeleteMessage(int index) {
    QByteArray reply;
    if (!SendCommand("at+cmgd=" + QByteArray::number(index), reply, "OK", timeouts_.CommandMs)) {
        LastError = QStringLiteral("Error: Deleting SMS message %1 failed. Response: %2")
                        .arg(index)
                        .arg(ReplyText(reply));
        return false;
    }
    return true;
}
