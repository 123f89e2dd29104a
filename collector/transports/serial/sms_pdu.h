#pragma once

#include <QByteArray>
#include <QString>

// Decoding of received short messages (SMS-DELIVER) from the hexadecimal PDU a GSM modem
// lists in PDU mode.

// One character of the GSM 7-bit default alphabet as a Latin-1 byte. Characters the
// collector has no use for in logger texts (line feed, the Greek capitals, the inverted
// exclamation mark, the escape to the extension table) become a full stop; carriage
// return stays a line break.
char GsmToAnsi(quint8 septet);

// Unpacks `septetCount` septets from the packed octets (as many as there are).
QByteArray DecodeUserData(const QByteArray& octets, int septetCount);

// The message text of an SMS-DELIVER PDU. `tpduLength` is the length in octets the
// listing gives: a PDU longer than twice that carries the service centre's address
// first. The user data is read by the coding scheme: GSM 7-bit, 8-bit (as Latin-1) or
// UCS2. False, with the reason in `error`, for a PDU that is cut short, is not
// hexadecimal, or holds a compressed text.
bool DecodeSmsPdu(const QString& pdu, int tpduLength, QString& text, QString& error);
