#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One received message of a modem's listing.
struct TSmsMessage {
    int Index = -1;  // its place in the modem's storage
    QString Text;    // the decoded text
    // Why the message cannot be imported (an unreadable index or PDU); such a message
    // stays on the modem.
    QString Error;
    // The entry's header and PDU lines as the modem listed them: what is kept of a
    // message that cannot be read.
    QByteArray Entry;
};

// The received messages (status 0 unread, 1 read) of the modem's answer to "at+cmgl=4",
// in the order listed. Entries of stored or sent messages (status 2, 3) and entries
// with fewer than two header fields are passed over.
QList<TSmsMessage> ParseMessageListing(const QByteArray& reply);
