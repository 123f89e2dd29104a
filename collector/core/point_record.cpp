/*
 * Turns a line of semicolon-separated fields into a point record and back, and reads two notations
 * of time. The constructor has no way to refuse a line: a missing field takes a default or the
 * value of another field, and a number or time that cannot be read becomes 0. ToText writes the
 * fields in the order in which the constructor reads them, so that a saved record can be loaded
 * again. Both time parsers end in EncodeOrZero, so 0 is the common sign of an unreadable time.
 */
#include "collector/core/point_record.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "collector/core/collector_settings.h"
#include "collector/core/line_fields.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

namespace {

// The number at the start of the field, as the C library reads it; 0 when the field
// does not begin with one.
double LeadingReal(const QString& field) {
    const QByteArray bytes = field.trimmed().toLatin1();
    const double value = std::strtod(bytes.constData(), nullptr);
    // strtod also accepts "inf" and "nan" and returns infinity on overflow; all of these become 0,
    // so that a record holds finite numbers only.
    return std::isfinite(value) ? value : 0;
}

int LeadingInteger(const QString& field) {
    const QByteArray bytes = field.trimmed().toLatin1();
    const long value = std::strtol(bytes.constData(), nullptr, 10);
    // Where long is wider than int, a large number is held at the limit instead of wrapping:
    // "3000000000" gives INT_MAX.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// Seconds as a real number: the whole seconds and the milliseconds of the fraction.
void SplitSeconds(double seconds, int& whole, int& milliseconds) {
    whole = static_cast<int>(std::floor(seconds));
    // The small addition makes up for binary rounding: 1.2 - 1 is slightly less than 0.2, so 1.2
    // seconds would otherwise give 199 milliseconds instead of 200.
    milliseconds = static_cast<int>(std::floor((seconds - whole) * 1000.0 + 1e-6));
}

TDateTime EncodeOrZero(int year, int month, int day, int hour, int minute, double seconds) {
    // The range is checked before the split, because converting a double that does not fit into an
    // int is undefined.
    if (seconds < 0 || seconds >= 60) {
        return 0;
    }
    int second = 0;
    int millisecond = 0;
    SplitSeconds(seconds, second, millisecond);
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, millisecond, time)) {
        return 0;
    }
    return date + time;
}

}  // namespace

TPointRecord::TPointRecord(const QString& text) {
    TStringList fields;
    const int count = SplitDelimitedText(text, QStringLiteral(";"), QStringLiteral("\""), fields);
    const auto has = [count](int index) { return index < count; };

    SerialNumber = has(0) ? fields[0] : QString();
    Tag = has(1) ? fields[1] : QString();
    Unit = has(2) ? fields[2] : QString();
    // Only a missing field stands for the present moment; a field that is there but unreadable
    // gives 0.
    Time = has(3) ? ParseLogTime(fields[3]) : Now();
    Value = has(4) ? LeadingReal(fields[4]) : 0;
    // An empty name falls back to the tag as a missing one does, whereas an empty parameter field
    // stays empty.
    Name = has(5) && !fields[5].isEmpty() ? fields[5] : Tag;
    Parameter = has(6) ? fields[6] : Tag;
    RangeMinimum = has(7) ? LeadingReal(fields[7]) : 0;
    LowLimit = has(8) ? LeadingReal(fields[8]) : RangeMinimum;
    // Field 10 is read before field 9 because the high limit falls back to the range maximum. A
    // line with only five fields thus gets a range and limits of 0 to 100.
    RangeMaximum = has(10) ? LeadingReal(fields[10]) : 100;
    HighLimit = has(9) ? LeadingReal(fields[9]) : RangeMaximum;
    Status = has(11) ? LeadingInteger(fields[11]) : 0;
    StationName = has(12) ? fields[12] : SerialNumber;
    RootLocation = has(13) ? LeadingInteger(fields[13]) : 0;
}

QString TPointRecord::ToText() const {
    // An unreadable time (0) is written as an empty field, which reads back as 0; its
    // two-digit year would otherwise read back as 2099.
    const QString time =
        Time == 0 ? QString() : FormatDateTime(QStringLiteral("yy/mm/dd hh:nn:ss.zzz"), Time);
    // The order must match the indices in the constructor, with the high limit (9) before the
    // range maximum (10). %lf writes six digits after the point. The byte arrays behind the
    // constData pointers live until the whole call has ended.
    return QString::asprintf(
        "%s;%s;%s;%s;%lf;%s;%s;%lf;%lf;%lf;%lf;%d;\"%s\";%d",
        TextForPlainField(SerialNumber).toUtf8().constData(), TextForPlainField(Tag).toUtf8().constData(),
        TextForPlainField(Unit).toUtf8().constData(), time.toUtf8().constData(), Value,
        TextForPlainField(Name).toUtf8().constData(), TextForPlainField(Parameter).toUtf8().constData(),
        RangeMinimum, LowLimit, HighLimit, RangeMaximum, Status,
        TextForQuotedField(StationName).toUtf8().constData(), RootLocation);
}

TDateTime ParseLogTime(const QString& text) {
    const QStringList parts = SplitQuotedFields(text, QLatin1Char(' '));
    if (parts.size() < 2) {
        return 0;
    }
    const QStringList date = parts[0].split(QLatin1Char('/'));
    if (date.size() < 3) {
        return 0;
    }
    bool ok = true;
    // An empty or missing part reads as 0; any other text that is no number makes the
    // whole time unreadable.
    const auto integer = [&ok](const QStringList& list, int index) {
        const QString part = list.value(index).trimmed();
        bool isNumber = true;
        const int value = part.isEmpty() ? 0 : part.toInt(&isNumber);
        // The flag can only go from true to false, so a single check at the end covers all five
        // whole-number parts.
        ok = ok && isNumber;
        return value;
    };
    const int year = integer(date, 0) + 2000;
    const int month = integer(date, 1);
    const int day = integer(date, 2);
    const QStringList time = parts[1].split(QLatin1Char(':'));
    const int hour = integer(time, 0);
    const int minute = integer(time, 1);
    // value gives an empty text for a missing part, so "12:30" reads as 12:30:00.
    const QString secondsText = time.value(2).trimmed();
    bool secondsOk = true;
    const double seconds = secondsText.isEmpty() ? 0 : secondsText.toDouble(&secondsOk);
    if (!ok || !secondsOk) {
        return 0;
    }
    return EncodeOrZero(year, month, day, hour, minute, seconds);
}

// Reads two characters each for year, month, day, hour and minute, then up to six for the seconds:
// "240131123005.25" is 31 January 2024, 12:30:05.250. Unlike in ParseLogTime, a part that is no
// number counts as 0, so a text that ends after the day gives midnight.
TDateTime ParseCompactTime(const QString& text) {
    const auto number = [&text](int from, int length) { return text.mid(from, length).trimmed().toInt(); };
    const int year = number(0, 2) + 2000;
    const int month = number(2, 2);
    const int day = number(4, 2);
    const int hour = number(6, 2);
    const int minute = number(8, 2);
    const double seconds = text.mid(10, 6).trimmed().toDouble();
    return EncodeOrZero(year, month, day, hour, minute, seconds);
}
