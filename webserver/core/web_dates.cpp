#include "webserver/core/web_dates.h"

namespace {

// A part of the text read as a decimal number; a missing part reads 0. False when
// the part is there but no number.
bool ReadPart(const QString& text, int from, int length, int& value) {
    const QString part = text.mid(from, length);
    if (part.isEmpty()) {
        value = 0;
        return true;
    }
    bool ok = false;
    value = part.toInt(&ok, 10);
    return ok;
}

}  // namespace

TDateTime ParseTimestampParam(const QString& text) {
    if (text.isEmpty()) return Now();
    int year, month, day, hour, minute, second;
    TDateTime date = 0;
    TDateTime time = 0;
    if (!ReadPart(text, 0, 4, year) || !ReadPart(text, 4, 2, month) || !ReadPart(text, 6, 2, day) ||
        !ReadPart(text, 8, 2, hour) || !ReadPart(text, 10, 2, minute) || !ReadPart(text, 12, 2, second) ||
        !TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) {
        return Now();
    }
    return date + time;
}

QString FormatWebDate(TDateTime value, bool dateOnly) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year, month, day, hour, minute, second, ms;
    DecodeDate(value, year, month, day);
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(day, 2, 10, QLatin1Char('0'))
                       .arg(QLatin1String(months[(month - 1) % 12]))
                       .arg(year, 4, 10, QLatin1Char('0'));
    if (dateOnly) return text;
    DecodeTime(value, hour, minute, second, ms);
    return text + QStringLiteral(" %1:%2:%3")
                      .arg(hour, 2, 10, QLatin1Char('0'))
                      .arg(minute, 2, 10, QLatin1Char('0'))
                      .arg(second, 2, 10, QLatin1Char('0'));
}
