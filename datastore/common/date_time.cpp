/*
 * Converts between the day-number double and calendar fields, in both directions, and turns it
 * into text. The decoding side goes through one rounding to whole milliseconds, from which both
 * the date and the time of day are taken, so the two cannot disagree near midnight. The encoding
 * side checks its fields first, in a bool form and a throwing form built on it. Now() keeps a
 * small cache per thread; nothing else here holds state between calls.
 */
#include "datastore/common/date_time.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    // The year is bounded here because QDate also takes years before 1 and after 9999. A refused
    // date leaves `result` untouched.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) {
        return false;
    }
    // Day 0 is 1899-12-30: 1900-01-01 is Julian day 2415021, so it becomes 2.
    result = static_cast<double>(QDate(year, month, day).toJulianDay() - kDateTimeEpochJulianDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) {
        throw std::invalid_argument("Invalid argument to date encode");
    }
    return result;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999) {
        return false;
    }
    // 18:30 is 66600 s, so 66600000 / 86400000 = 0.7708; the result stays below 1.
    result = ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + millisecond) / (kSecondsPerDay * 1000.0);
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, result)) {
        throw std::invalid_argument("Invalid argument to time encode");
    }
    return result;
}

namespace {

// Milliseconds since the epoch day, rounded, so that 0.5 ms errors of the double
// do not show as a second less.
qint64 ToMilliseconds(TDateTime value) {
    return static_cast<qint64>(std::llround(value * kSecondsPerDay * 1000.0));
}

qint64 FloorDiv(qint64 a, qint64 b) {
    // Integer division cuts towards zero, which would put times before the epoch on the wrong day:
    // -1 / 86400000 gives 0, and the correction makes it -1.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

}  // namespace

QDate ToQDate(TDateTime value) {
    // Rounding comes before the split into days, so a value less than half a millisecond short of
    // midnight already counts as the next day, matching DecodeTime's 00:00:00.000.
    const qint64 days = FloorDiv(ToMilliseconds(value), 86400000);
    return QDate::fromJulianDay(days + kDateTimeEpochJulianDay);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    ToQDate(value).getDate(&year, &month, &day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    const qint64 ms = ToMilliseconds(value);
    // The floored day keeps this between 0 and 86399999 for negative values too: -0.25 is
    // -21600000 ms, day -1, leaving 64800000 ms, which is 18:00 on 1899-12-29.
    qint64 ofDay = ms - FloorDiv(ms, 86400000) * 86400000;
    hour = static_cast<int>(ofDay / 3600000);
    ofDay %= 3600000;
    minute = static_cast<int>(ofDay / 60000);
    ofDay %= 60000;
    second = static_cast<int>(ofDay / 1000);
    millisecond = static_cast<int>(ofDay % 1000);
}

TDateTime DateOf(TDateTime value) {
    // Floor rather than truncation, so that -0.25 belongs to day -1 and TimeOf gives 0.75 for it,
    // in line with DecodeTime.
    return std::floor(value);
}

TDateTime TimeOf(TDateTime value) {
    return value - std::floor(value);
}

QDateTime ToQDateTime(TDateTime value) {
    int hour, minute, second, millisecond;
    DecodeTime(value, hour, minute, second, millisecond);
    return QDateTime(ToQDate(value), QTime(hour, minute, second, millisecond), Qt::LocalTime);
}

TDateTime FromQDate(const QDate& date) {
    return static_cast<double>(date.toJulianDay() - kDateTimeEpochJulianDay);
}

TDateTime FromQDateTime(const QDateTime& value) {
    // Converted first, so a value in UTC or another zone ends up as local wall-clock time.
    const QDateTime local = value.toLocalTime();
    const QTime time = local.time();
    return FromQDate(local.date()) + time.msecsSinceStartOfDay() / (kSecondsPerDay * 1000.0);
}

TDateTime Now() {
    // The local offset is looked up once per second of UTC and zone setting: the look-up
    // reads the zone afresh each time, and the data store asks for the time with every
    // value it stores. Offsets change only at whole seconds, so the result is the same.
    struct TOffsetCache {
        // No real second has this value, so a thread's first call looks the offset up.
        qint64 Second = std::numeric_limits<qint64>::min();
        QByteArray Zone;
        qint64 OffsetMs = 0;
    };
    thread_local TOffsetCache cache;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    // Rounds down before 1970 as well: -1 ms gives second -1, not 0.
    const qint64 second = utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000);
    const char* zone = std::getenv("TZ");
    const QByteArrayView zoneNow = zone ? QByteArrayView(zone) : QByteArrayView();
    if (second != cache.Second || cache.Zone != zoneNow) {
        cache.OffsetMs = static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(second * 1000).offsetFromUtc()) * 1000;
        cache.Second = second;
        // Copied, since the text that getenv returns may change or go away when the environment is
        // changed.
        cache.Zone = zoneNow.toByteArray();
    }
    const qint64 msPerDay = 86400000;
    const qint64 localMs = utcMs + cache.OffsetMs;
    const qint64 day = localMs >= 0 ? localMs / msPerDay : -((-localMs + msPerDay - 1) / msPerDay);
    const QDate date = QDate(1970, 1, 1).addDays(day);
    return FromQDate(date) + static_cast<int>(localMs - day * msPerDay) / (kSecondsPerDay * 1000.0);
}

TDateTime Today() {
    return FromQDate(QDate::currentDate());
}

QString FormatDateTime(const QString& format, TDateTime value) {
    static const char* const kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year, month, day, hour, minute, second, millisecond;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, millisecond);
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString out;
    // Set by h or hh and cleared by the next mm, mmm or nn, so in "hh:mm dd.mm" the first mm is
    // minutes and the second the month. Other letters and plain text leave it as it is.
    bool afterHour = false;
    const QString f = format;
    for (int i = 0; i < f.size();) {
        const QChar c = f[i];
        // Text in single or double quotes is copied without its quotes.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = f.indexOf(c, i + 1);
            // Without a closing quote, the rest of the format is copied as text.
            const qsizetype end = close < 0 ? f.size() : close;
            out += f.mid(i + 1, end - i - 1);
            i = static_cast<int>(end) + 1;
            continue;
        }
        // Letters match in either case, and longer runs are tried before shorter ones, or yyyy
        // would be taken as yy twice.
        const QString rest = f.mid(i, 4).toLower();
        if (rest.startsWith(QLatin1String("yyyy"))) {
            out += QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (rest.startsWith(QLatin1String("yy"))) {
            out += two(year % 100);
            i += 2;
        } else if (rest.startsWith(QLatin1String("mmm"))) {
            out += QLatin1String(kMonthAbbreviations[(month - 1) % 12]);
            afterHour = false;
            i += 3;
        } else if (rest.startsWith(QLatin1String("mm"))) {
            out += afterHour ? two(minute) : two(month);
            afterHour = false;
            i += 2;
        } else if (rest.startsWith(QLatin1String("dd"))) {
            out += two(day);
            i += 2;
        } else if (rest.startsWith(QLatin1String("d"))) {
            out += QString::number(day);
            i += 1;
        } else if (rest.startsWith(QLatin1String("hh"))) {
            out += two(hour);
            afterHour = true;
            i += 2;
        } else if (rest.startsWith(QLatin1String("h"))) {
            out += QString::number(hour);
            afterHour = true;
            i += 1;
        } else if (rest.startsWith(QLatin1String("nn"))) {
            out += two(minute);
            afterHour = false;
            i += 2;
        } else if (rest.startsWith(QLatin1String("ss"))) {
            out += two(second);
            i += 2;
        } else if (rest.startsWith(QLatin1String("zzz"))) {
            out += QStringLiteral("%1").arg(millisecond, 3, 10, QLatin1Char('0'));
            i += 3;
        } else {
            // A lone y, m, n, s or z is no field and lands here, copied from `c` in its own case.
            out += c;
            ++i;
        }
    }
    return out;
}
