#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "collector/transports/serial/sms_listing.h"

class QSerialPort;

// How long the link waits for the next byte of an answer.
struct TSmsTimeouts {
    int CommandMs = 8000;
    int ListingMs = 30000;  // the listing of all stored messages
};

// The AT dialogue with a GSM modem on a port the caller has opened (and closes): one
// command at a time, the modem's answer read until the expected text or "ERROR",
// preparing the modem (SIM ready, PDU mode), listing the received messages and deleting
// one. Every failing step leaves its text in LastError; nothing is thrown. Used by one
// thread at a time.
class SmsDataLink {
public:
    // `aborted`, when given, is asked while waiting: true ends the wait as a failure.
    explicit SmsDataLink(QSerialPort* port, TSmsTimeouts timeouts = {}, std::function<bool()> aborted = {});

    // Throws away what is waiting in both directions, then writes the text; true when
    // every byte was written in time.
    bool WriteText(const QByteArray& text);
    // Reads the answer into `reply` line by line until a line is `expected` (upper case;
    // a text other than a result code may also stand within a line; true) or a final
    // result code (OK, ERROR, +CME/+CMS ERROR; false). The time-out limits the silence
    // between two bytes; an answer longer than kMaxReplyBytes fails too. NUL bytes are
    // skipped.
    bool ReadReply(QByteArray& reply, const QByteArray& expected, int timeoutMs);
    // Writes the command and a carriage return and reads the answer, up to Tries times.
    bool SendCommand(const QByteArray& command, QByteArray& reply, const QByteArray& expected, int timeoutMs);

    // Modem answering, SIM ready without PIN, PDU mode on.
    bool InitModem();
    // Appends the received messages of the modem's storage, in the order listed. Deletes
    // nothing: the caller deletes each message once it is safe.
    bool ReadMessages(QList<TSmsMessage>& messages);
    // Removes the message at `index` from the modem's storage.
    bool DeleteMessage(int index);

    QString LastError;

    static constexpr int Tries = 3;
    static constexpr qsizetype kMaxReplyBytes = 256 * 1024;

private:
    QSerialPort* port_;
    TSmsTimeouts timeouts_;
    std::function<bool()> aborted_;
    QByteArray pending_;  // read from the port; bytes from pendingRead_ on are not looked at yet
    qsizetype pendingRead_ = 0;
};
