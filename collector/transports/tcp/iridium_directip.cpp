/*
 * Receives one satellite message from the gateway, splits it into its elements and stores the
 * payload as an import file. ReceiveDirectIpMessage completes the bytes, parses them, writes the
 * file and confirms, in that order, because the gateway takes a confirmed message for stored. A
 * failed read or write therefore ends without a confirmation. A message without a payload has
 * nothing to write and is confirmed too.
 */
#include "collector/transports/tcp/iridium_directip.h"

#include "collector/core/new_folder_file.h"
#include "collector/core/sbd_import_files.h"
#include "collector/transports/tcp/logger_connection.h"

namespace {

// Revision and overall length take 3 bytes, the element's id and length 3, its value 28: 3 + 3 +
// 28 = 34.
constexpr int kHeaderEnd = 34;  // the header element ends before this byte

// The casts keep bytes from 0x80 up from turning negative where char is signed: 0x01 0x90 gives
// 256 + 144 = 400. The caller makes sure that at + 1 lies inside the array.
int Unsigned16(const QByteArray& bytes, qsizetype at) {
    return (static_cast<quint8>(bytes[at]) << 8) | static_cast<quint8>(bytes[at + 1]);
}

bool WriteImportFile(const QString& importDirectory, const SbdImportFile& file, QString& error) {
    if (importDirectory.isEmpty()) {
        error = QStringLiteral("No import folder");
        return false;
    }
    // Messages of one unit in the same millisecond share a name: each keeps a file of its
    // own, since the gateway takes the confirmation for stored.
    return !WriteNewImportFile(importDirectory, file.fileName, file.content, &error).isEmpty();
}

}  // namespace

// The bytes 01 00 2F give 47 + 3 = 50.
int DirectIpMessageLength(const QByteArray& firstBytes) {
    return firstBytes.size() < 3 ? 0 : Unsigned16(firstBytes, 1) + 3;
}

TDirectIpMessage ParseDirectIpMessage(const QByteArray& message) {
    TDirectIpMessage result;
    // A message shorter than its header, or with a status other than 0, carries nothing.
    if (message.size() < kHeaderEnd || message[25] != 0) {
        return result;
    }
    result.Imei = QString::fromLatin1(message.mid(10, 15));
    qsizetype at = kHeaderEnd;
    while (at + 3 <= message.size()) {
        const int id = static_cast<quint8>(message[at]);
        const int length = Unsigned16(message, at + 1);
        const qsizetype value = at + 3;
        // The length comes from the sender, so it is checked before the value is read; what was
        // found up to here is kept.
        if (value + length > message.size()) {
            break;
        }
        if (id == 2) {
            result.HasPayload = true;
            result.Payload = message.mid(value, length);
        } else if (id == 3 && length >= 7) {
            // A coordinate is one byte of whole degrees and two bytes of thousandths of a minute:
            // 48 and 30000 give 48 + 30000 / 60000 = 48.5. Offsets 0 to 6 are read, hence the
            // minimum length of 7.
            const auto byte = [&](int offset) { return static_cast<quint8>(message[value + offset]); };
            const int flags = byte(0);
            result.Latitude = byte(1) + Unsigned16(message, value + 2) / 60000.0;
            result.Longitude = byte(4) + Unsigned16(message, value + 5) / 60000.0;
            if (flags & 2) {
                result.Latitude = -result.Latitude;
            }
            if (flags & 1) {
                result.Longitude = -result.Longitude;
            }
        }
        at = value + length;
    }
    return result;
}

QByteArray DirectIpConfirmation() {
    return QByteArray::fromHex("01000405000101");
}

bool WriteSbdMessageFile(const QString& importDirectory, TLoggerByteIo& io, double latitude, double longitude,
                         const QByteArray& payload, const QString& imei, const QString& moduleWord) {
    if (payload.isEmpty()) {
        return true;
    }
    if (payload[0] != '*') {
        return WriteSbdValuesFile(importDirectory, io, latitude, longitude, payload, imei, moduleWord);
    }
    const auto file = BuildSbdMessageFile(latitude, longitude, payload, imei, moduleWord, Now());
    QString error;
    return !file || WriteImportFile(importDirectory, *file, error);
}

bool WriteSbdValuesFile(const QString& importDirectory, TLoggerByteIo& io, double latitude, double longitude,
                        const QByteArray& payload, const QString& imei, const QString& moduleWord) {
    const auto file = BuildSbdValuesFile(latitude, longitude, payload, imei, moduleWord, Now());
    QString error;
    // A builder that returns no file counts as success, so the message is confirmed and not
    // delivered again.
    if (!file || WriteImportFile(importDirectory, *file, error)) {
        return true;
    }
    io.ShowStatus(error);
    return false;
}

void TTCPCollectorClient::ReceiveDirectIpMessage(const QByteArray& firstBytes, bool complete) {
    if (!complete) {
        return;  // unconfirmed: the gateway delivers it again
    }
    QByteArray message = firstBytes;
    const int length = DirectIpMessageLength(firstBytes);
    if (length > message.size()) {
        QByteArray rest;
        if (!Io.ReadBytes(rest, length - static_cast<int>(message.size()), Timeouts.DirectIpByteMs, false)) {
            return;
        }
        message += rest;
    } else {
        message.truncate(length);
    }
    const TDirectIpMessage parsed = ParseDirectIpMessage(message);
    if (!WriteSbdMessageFile(Settings.ImportDirectory, Io, parsed.Latitude, parsed.Longitude, parsed.Payload,
                             parsed.Imei, QStringLiteral("SBD"))) {
        return;
    }
    if (SendAllBytes(Io.Descriptor(), DirectIpConfirmation())) {
        // The wait ends with the first byte, a closed connection or the time limit. The result is
        // not used, as the message is already dealt with.
        char byte = 0;
        Io.RawReceiveByte(Timeouts.DirectIpConfirmMs, byte);
    }
}
