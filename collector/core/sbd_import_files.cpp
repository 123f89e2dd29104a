/*
 * Builds the name and content of import files from satellite payloads without touching the disk.
 * Direct payloads enter at BuildSbdMessageFile, which handles text itself and passes binary on to
 * BuildSbdValuesFile; both write an "L" header line followed by "D" lines of code and value pairs.
 * Mailed text goes through BuildSbdMailImport, which writes a column-oriented log file and a
 * separate size record. Whatever comes from the payload or the caller passes SafeFileNamePart
 * before it enters a file name.
 */
#include "collector/core/sbd_import_files.h"

#include <QStringList>
#include <cmath>

#include "collector/core/point_record.h"
#include "collector/core/safe_file_names.h"
#include "datastore/common/utilities.h"

namespace {

// The degree sign as the loggers' files carry it: one byte of the Windows code page.
const QByteArray kDegreeSign("\xB0");

QByteArray Text(const QString& text) {
    return text.toUtf8();
}

QString Fixed(double value) {
    return QString::number(value, 'f', 6);
}

// Only 0/0 counts as no position; a point on the equator or the zero meridian still has one.
// HeaderLine and LocationFields both ask here, so the header declares the coordinates exactly when
// the data carry them.
bool HasLocation(double latitude, double longitude) {
    return latitude != 0 || longitude != 0;
}

QByteArray HeaderLine(const QString& module, double latitude, double longitude) {
    QByteArray line = Text(QStringLiteral("L;%1-SIZE;%1 message size;byte").arg(module));
    // The degree sign is appended as a raw byte, because Text would turn it into two UTF-8 bytes.
    if (HasLocation(latitude, longitude)) {
        line += Text(QStringLiteral(";%1-LATITUDE;Latitude (%1);").arg(module)) + kDegreeSign +
                Text(QStringLiteral(";%1-LONGITUDE;Longitude (%1);").arg(module)) + kDegreeSign;
    }
    return line;
}

QString LocationFields(const QString& module, double latitude, double longitude) {
    if (!HasLocation(latitude, longitude)) {
        return {};
    }
    return QStringLiteral(";%1-LATITUDE;%2;%1-LONGITUDE;%3").arg(module, Fixed(latitude), Fixed(longitude));
}

QStringList SplitPayloadText(const QString& textAfterStar) {
    TStringList fields;
    SplitDelimitedText(textAfterStar, QStringLiteral(";"), QStringLiteral("\""), fields);
    return fields.Items();
}

// Reads an unsigned number of up to eight base-128 groups, least significant first.
bool ReadNumber(const QByteArray& payload, qsizetype& position, quint64& number) {
    number = 0;
    // Eight groups give at most 56 bits, and a continuation bit in the eighth byte is ignored.
    // Example: 0x96 0x01 gives 0x16 + (1 << 7) = 22 + 128 = 150.
    for (int i = 0; i < 8; ++i) {
        if (position >= payload.size()) {
            // A payload that ends inside a number still yields the groups read so far; only a
            // missing first byte is a failure.
            return i > 0;
        }
        const auto byte = static_cast<quint8>(payload[position++]);
        number |= static_cast<quint64>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            break;
        }
    }
    return true;
}

}  // namespace

std::optional<SbdImportFile> BuildSbdMessageFile(double latitude, double longitude, const QByteArray& payload,
                                                 const QString& imei, const QString& moduleWord,
                                                 TDateTime now) {
    if (payload.isEmpty()) {
        return std::nullopt;
    }
    if (payload[0] != '*') {
        return BuildSbdValuesFile(latitude, longitude, payload, imei, moduleWord, now);
    }
    const QStringList fields = SplitPayloadText(QString::fromUtf8(payload.mid(1)));
    // Identifier, time and at least one code and value pair are needed. The loop below takes whole
    // pairs only, so a last code without a value is dropped.
    if (fields.size() < 4) {
        return std::nullopt;
    }
    QString data = QStringLiteral("D;%1;%2-SIZE;%3").arg(fields[1], moduleWord).arg(payload.size());
    for (int i = 2; i + 1 < fields.size(); i += 2) {
        data += QStringLiteral(";%1;%2").arg(fields[i], fields[i + 1]);
    }
    data += LocationFields(moduleWord, latitude, longitude);

    // A payload without its own identifier is filed under the IMEI.
    const QString identifier = SafeFileNamePart(fields[0].isEmpty() ? imei : fields[0]);
    SbdImportFile file;
    file.fileName = QStringLiteral("%1_%2_%2_%3.txt")
                        .arg(SafeFileNamePart(moduleWord), identifier,
                             FormatDateTime(QStringLiteral("yymmdd_hhnnss.zzz"), now));
    file.content = HeaderLine(moduleWord, latitude, longitude) + "\r\n" + Text(data) + "\r\n";
    return file;
}

std::optional<SbdImportFile> BuildSbdValuesFile(double latitude, double longitude, const QByteArray& payload,
                                                const QString& imei, const QString& moduleWord,
                                                TDateTime now) {
    // The first item must have slot 0, a time item, because only such an item opens a "D" line for
    // the values after it.
    if (payload.isEmpty() || (static_cast<quint8>(payload[0]) >> 4) != 0) {
        return std::nullopt;
    }
    static const double kUnitInDays[] = {1.0, 1.0 / 24, 1.0 / 1440, 1.0 / 86400};
    // Times and channel values are running sums: each item carries a signed step, not an absolute
    // value. The first time step therefore counts from 1 January 2017, and each channel starts at
    // 0. Slot 0 of the array stays unused, as that slot means time.
    double time = EncodeDate(2017, 1, 1);
    double channels[16] = {};
    QByteArray text = HeaderLine(moduleWord, latitude, longitude);

    qsizetype position = 0;
    while (position < payload.size()) {
        const auto header = static_cast<quint8>(payload[position++]);
        const int slot = header >> 4;
        const double sign = (header & 0x08) ? -1.0 : 1.0;
        quint64 number = 1;
        if (slot == 0) {
            // Bit 0x04 means a step of exactly one unit with no number bytes behind it. Example:
            // 0x06 adds one minute (unit 2), 0x0E takes one away.
            if (!(header & 0x04) && !ReadNumber(payload, position, number)) {
                break;
            }
            time += sign * static_cast<double>(number) * kUnitInDays[header & 0x03];
            // A lone CR separates the "D" lines; CR LF comes only at the end of the file.
            text += "\rD;" + Text(FormatDateTime(QStringLiteral("yymmddhhnnss"), time));
        } else {
            if (!ReadNumber(payload, position, number)) {
                // A value item cut off before its number ends the reading, and the items before it
                // are kept.
                break;
            }
            // The low three bits give the decimal places. Example: 0x12 with number 150 adds 1.50
            // to channel 1 and writes "P01;1.500000"; a following 0x1A with number 50 subtracts
            // 0.50 and writes "P01;1.000000".
            channels[slot] += sign * static_cast<double>(number) / std::pow(10.0, header & 0x07);
            text += Text(QStringLiteral(";%1-P%2;%3")
                             .arg(moduleWord)
                             .arg(slot, 2, 10, QLatin1Char('0'))
                             .arg(Fixed(channels[slot])));
        }
    }
    // Backward steps can carry the sum down to zero or below, which is no usable date.
    if (time <= 0) {
        return std::nullopt;
    }
    // Position and size are written once, so they belong to the last "D" line.
    text += Text(LocationFields(moduleWord, latitude, longitude));
    text += Text(QStringLiteral(";%1-SIZE;%2").arg(moduleWord).arg(payload.size()));
    text += "\r\n";

    const QString module = SafeFileNamePart(moduleWord);
    const QString safeImei = SafeFileNamePart(imei);
    SbdImportFile file;
    file.fileName = QStringLiteral("%1_%1-%2_%2_%3.txt")
                        .arg(module, safeImei, FormatDateTime(QStringLiteral("yymmdd_hhnnss.zzz"), now));
    file.content = text;
    return file;
}

std::optional<SbdMailImport> BuildSbdMailImport(const QString& firstLine, int messageSize) {
    if (!firstLine.startsWith(QLatin1Char('*'))) {
        return std::nullopt;
    }
    const QStringList fields = SplitPayloadText(firstLine.mid(1));
    if (fields.size() < 4) {
        return std::nullopt;
    }
    // An unreadable time rejects the whole message, since it dates the size record, the data line
    // and the file name.
    const TDateTime time = ParseCompactTime(fields[1]);
    if (time <= 0) {
        return std::nullopt;
    }
    const QString logTime = FormatDateTime(QStringLiteral("yy/mm/dd hh:nn:ss"), time);
    SbdMailImport import;
    import.identifier = fields[0];
    import.sizeRecordText = QStringLiteral("%1;MsgSize;Byte;%2;%3;Message size;MsgSize;0;0;253;253")
                                .arg(fields[0], logTime)
                                .arg(messageSize);

    // The five lines grow side by side: each pair adds one column to all of them, and k numbers
    // the columns from 1. The time column stands in front, so the loop must extend every line on
    // each pass or the columns shift.
    QString channels = QStringLiteral("T;");
    QString names = QStringLiteral("Timestamp;");
    QString units = QStringLiteral("yy/mm/dd hh:nn:ss;");
    QString codes = QStringLiteral("Time;");
    QString data = QStringLiteral("D;%1;").arg(logTime);
    int k = 1;
    for (int i = 2; i + 1 < fields.size(); i += 2, ++k) {
        const QString& code = fields[i];
        const QString& value = fields[i + 1];
        channels += QStringLiteral("%1;").arg(k);
        names += code + QLatin1Char(';');
        units += QLatin1Char(';');
        codes += code + QLatin1Char(';');
        const int star = value.indexOf(QLatin1Char('*'));
        // A "*" splits a value from a second number. Example: "12.5*3" as the first pair gives
        // "1;12.5;3;", while "12.5" gives "1;12.5;0;".
        if (star < 0) {
            data += QStringLiteral("%1;%2;0;").arg(k).arg(value);
        } else {
            data += QStringLiteral("%1;%2;%3;").arg(k).arg(value.left(star), value.mid(star + 1));
        }
    }
    // The name uses the message's own time, not the clock, so the same message gives the same file
    // name again.
    const QString identifier = SafeFileNamePart(fields[0]);
    import.file.fileName = QStringLiteral("ZELVO-045_%1_%1_%2.txt")
                               .arg(identifier, FormatDateTime(QStringLiteral("yymmdd_hhnnss"), time));
    import.file.content = (QStringList{channels, names, units, codes, data}.join(QStringLiteral("\r\n")) +
                           QStringLiteral("\r\n"))
                              .toUtf8();
    return import;
}
