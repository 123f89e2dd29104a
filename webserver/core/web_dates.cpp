/*
 * Reads the compact timestamps of request parameters and writes dates for pages in the form
 * "05-Mar-2024 14:07:09". Parsing never reports an error: text that gives no valid moment yields
 * the current time. FormatWebDate wraps AppendWebDate, which writes straight into the caller's
 * buffer and so spares a temporary string per date.
 */
#include "webserver/core/web_dates.h"

namespace {

// A part of the text read as a decimal number; a missing part reads 0. False when
// the part is there but no number.
bool ReadPart(const QString& text, int from, int length, int& value) {
    // Past the end of the text mid() gives an empty string, which is how a shortened timestamp
    // gets its zeros.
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
    // "20240305" leaves the three time parts empty, so the result is midnight of 5 March 2024. The
    // parts are read before the encoders run, as || goes from left to right and stops at the first
    // failure.
    if (!ReadPart(text, 0, 4, year) || !ReadPart(text, 4, 2, month) || !ReadPart(text, 6, 2, day) ||
        !ReadPart(text, 8, 2, hour) || !ReadPart(text, 10, 2, minute) || !ReadPart(text, 12, 2, second) ||
        !TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) {
        return Now();
    }
    return date + time;
}

QString FormatWebDate(TDateTime value, bool dateOnly) {
    QByteArray out;
    AppendWebDate(out, value, dateOnly);
    return QString::fromLatin1(out);
}

void AppendWebDate(QByteArray& out, TDateTime value, bool dateOnly) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year, month, day, hour, minute, second, ms;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, ms);
    // The digit writer below handles no negative numbers, so such values take this slower path.
    // The double modulo keeps the month index within 0 to 11: month 0 gives -1, then 11, "Dec".
    if (year < 0 || month < 1 || day < 0) {
        // No date of the calendar: as the number formatting of the text type writes it.
        QString text = QStringLiteral("%1-%2-%3")
                           .arg(day, 2, 10, QLatin1Char('0'))
                           .arg(QLatin1String(months[((month - 1) % 12 + 12) % 12]))
                           .arg(year, 4, 10, QLatin1Char('0'));
        if (!dateOnly) {
            text += QStringLiteral(" %1:%2:%3")
                        .arg(hour, 2, 10, QLatin1Char('0'))
                        .arg(minute, 2, 10, QLatin1Char('0'))
                        .arg(second, 2, 10, QLatin1Char('0'));
        }
        out.append(text.toLatin1());
        return;
    }
    // Collects the digits from the lowest up and appends them in reverse after the padding zeros:
    // 5 at width 2 gives "05". The do loop writes one digit even for 0, and a number wider than
    // the width is not cut.
    const auto digits = [&out](int number, int width) {
        char text[16];
        int length = 0;
        do {
            text[length++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0 && length < 15);
        for (int i = length; i < width; ++i) out.append('0');
        while (length > 0) out.append(text[--length]);
    };
    digits(day, 2);
    out.append('-');
    out.append(months[(month - 1) % 12]);
    out.append('-');
    digits(year, 4);
    if (dateOnly) return;
    out.append(' ');
    digits(hour, 2);
    out.append(':');
    digits(minute, 2);
    out.append(':');
    digits(second, 2);
}
