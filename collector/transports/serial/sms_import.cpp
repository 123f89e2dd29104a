/*
 * Converts the text of a logger's SMS into semicolon-separated point records. The first line fixes
 * station, start time and interval; each value's time then follows from its place in its line. The
 * result is filled only at the end, so an early return leaves it empty.
 */
#include "collector/transports/serial/sms_import.h"

#include "collector/core/collector_settings.h"
#include "collector/core/line_fields.h"
#include "datastore/common/string_list.h"

namespace {

const QString kRecordTime = QStringLiteral("yy/mm/dd hh:nn:ss");

QStringList BlankSeparatedFields(const QString& line) {
    return SplitQuotedFields(line, QLatin1Char(' '));
}

// Two digits of the start field as a number; 0 when they are none.
int StartPart(const QString& field, int from) {
    return field.mid(from, 2).toInt();
}

}  // namespace

bool BuildSmsImport(const QString& text, TDateTime now, TSmsImport& result, QString& error) {
    result = TSmsImport();
    TStringList lines;
    lines.SetText(text);
    if (lines.Count() == 0) {
        return true;
    }
    const QStringList header = BlankSeparatedFields(lines[0]);
    if (header.size() < 3) {
        return true;
    }
    const QString station = header[0];
    const QString& start = header[1];
    TDateTime date = 0;
    TDateTime time = 0;
    // The field reads day, month, year, hour, minute: 0503241430 is 5 March 2024, 14:30.
    if (!TryEncodeDate(StartPart(start, 4) + 2000, StartPart(start, 2), StartPart(start, 0), date) ||
        !TryEncodeTime(StartPart(start, 6), StartPart(start, 8), 0, 0, time)) {
        error = QStringLiteral("Invalid start time \"%1\" in SMS from %2").arg(start, station);
        return false;
    }
    const TDateTime startTime = date + time;
    // The first character of the field is always dropped (the loggers write "I015").
    const int intervalMinutes = header[2].mid(1, 3).toInt();

    // The records carry the cleaned serial number, while result.Station keeps the text as it was
    // sent.
    const QString serialNumber = TextForPlainField(station);
    TPointBatch records;
    // The sign of life has the same five fields as a value record, with tag, name and value empty.
    // It carries `now` and not the logger's start time, and is there even when no values follow.
    records.push_back(std::make_unique<TPointRecord>(
        serialNumber + QStringLiteral(";;;") + FormatDateTime(kRecordTime, now) + QLatin1Char(';')));
    for (int line = 1; line < lines.Count(); ++line) {
        const QStringList fields = BlankSeparatedFields(lines[line]);
        // A blank line, or a tag without values, gives no record.
        if (fields.size() < 2) {
            continue;
        }
        const QString tag = TextForPlainField(fields[0]);
        for (int k = 1; k < fields.size(); ++k) {
            // Field 0 is the tag, so the first value, k = 1, falls on the start time. With I015
            // the interval is 15 minutes, and k = 3 gives 2 * 15 / 1440 of a day, 30 minutes
            // later.
            const TDateTime at = startTime + (k - 1) * intervalMinutes / (24.0 * 60.0);
            // The tag's code stands for its unit too; name and parameter default to it.
            records.push_back(std::make_unique<TPointRecord>(QStringLiteral("%1;%2;%2;%3;%4").arg(
                serialNumber, tag, FormatDateTime(kRecordTime, at), TextForPlainField(fields[k]))));
        }
    }
    result.Station = station;
    result.Records = std::move(records);
    return true;
}
