#pragma once

#include <QByteArray>
#include <QString>

class TLoggerByteIo;

// One Iridium SBD mobile-originated message as the DirectIP gateway sends it: protocol
// revision, the overall length (big-endian, counting the bytes after these three), then
// information elements of an id byte, a big-endian length and the value. The header
// element (id 1, 28 bytes) carries the unit's IMEI and a status; id 2 is the payload,
// id 3 the unit's location.
struct TDirectIpMessage {
    QString Imei;  // empty when the header's status is not 0 or the header is incomplete
    bool HasPayload = false;
    QByteArray Payload;
    double Latitude = 0;   // degrees, south negative; 0 without a location element
    double Longitude = 0;  // degrees, west negative
};

// The whole message length (overall length + 3) from its first three bytes.
int DirectIpMessageLength(const QByteArray& firstBytes);
// Reads the header and walks the elements after it; an element that would run past the
// end of the message ends the walk.
TDirectIpMessage ParseDirectIpMessage(const QByteArray& message);
// The confirmation sent back once the message is stored: revision 1, length 4,
// element 5 of length 1 with status 1.
QByteArray DirectIpConfirmation();

// Writes the payload of a DirectIP message into the import folder (a text payload as
// is, a binary one through WriteSbdValuesFile). False only when the file could not be
// written: the message then goes unconfirmed and the gateway delivers it again.
bool WriteSbdMessageFile(const QString& importDirectory, TLoggerByteIo& io, double latitude, double longitude,
                         const QByteArray& payload, const QString& imei, const QString& moduleWord);
// As above for a binary payload; a failure is also shown as a status line.
bool WriteSbdValuesFile(const QString& importDirectory, TLoggerByteIo& io, double latitude, double longitude,
                        const QByteArray& payload, const QString& imei, const QString& moduleWord);
