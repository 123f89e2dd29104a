/*
 * Walks the text of a modem's listing from one entry marker to the next and turns each accepted
 * entry into a message. The header fields decide what is taken, then DecodeSmsPdu reads the line
 * after the header. An entry that is taken but cannot be decoded is still returned, with Error
 * set, so the caller can decide what becomes of it.
 */
#include "collector/transports/serial/sms_listing.h"

#include "collector/transports/serial/sms_pdu.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

QList<TSmsMessage> ParseMessageListing(const QByteArray& reply) {
    static const QString kEntry = QStringLiteral("+CMGL:");
    QList<TSmsMessage> messages;
    const QString text = QString::fromLatin1(reply);
    qsizetype position = 0;
    while (true) {
        const qsizetype entry = text.indexOf(kEntry, position, Qt::CaseInsensitive);
        if (entry < 0) {
            break;
        }
        position = entry + kEntry.size() + 1;  // and the blank after it
        // "+CMGL: index,status,[alpha],length" CR LF, then the PDU up to the next CR.
        const qsizetype headerEnd = text.indexOf(QLatin1Char('\r'), position);
        const QString header = text.mid(position, headerEnd < 0 ? -1 : headerEnd - position);
        TStringList fields;
        const int count = SplitDelimitedText(header, QStringLiteral(","), QStringLiteral("\""), fields);
        // The search position already lies behind this marker, so a skipped entry is not found
        // again and the loop moves on.
        if (count < 2) {
            continue;
        }
        bool ok = false;
        const int status = fields[1].toInt(&ok);
        if (!ok || (status != 0 && status != 1)) {
            continue;
        }
        // The length is the last field, because the optional alpha field shifts its place:
        // "3,1,,24" gives 24. With two fields, or text that is no number, the 0 makes DecodeSmsPdu
        // expect a service centre first.
        const int tpduLength = count >= 3 ? fields[count - 1].toInt() : 0;
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), position);
        position = lineFeed < 0 ? text.size() : lineFeed + 1;
        const qsizetype pduEnd = text.indexOf(QLatin1Char('\r'), position);
        const QString pdu = text.mid(position, pduEnd < 0 ? -1 : pduEnd - position);

        TSmsMessage message;
        message.Entry = (kEntry + QLatin1Char(' ') + header + QStringLiteral("\r\n") + pdu).toLatin1();
        message.Index = fields[0].toInt(&ok);
        if (!ok || message.Index < 0) {
            // Deleting "message 0" in its place could remove another, unread message.
            message.Index = -1;
            message.Error = QStringLiteral("Error: SMS message with an unreadable index: ") + fields[0];
        } else if (!DecodeSmsPdu(pdu, tpduLength, message.Text, message.Error)) {
            message.Error = QStringLiteral("Error: SMS message %1 cannot be decoded: %2")
                                .arg(message.Index)
                                .arg(message.Error);
        }
        messages.append(message);
    }
    return messages;
}
