/*
 * Shifts a date-time by a number of periods, and reads date-times from text laid out by a format.
 * SetFormat turns the format into a position for each field and Parse applies them: with two or
 * more separators a position is the index of a part, otherwise it is a 1-based character position
 * in text of fixed length. FixedLength tells the two apart, 0 meaning parts. SetFormat therefore
 * has to succeed before Parse is used, as the constructor ensures with its default.
 */
#include "datastore/common/period.h"

#include <QStringList>
#include <cmath>

#include "datastore/common/date_time.h"

int DaysInMonth(int month, int year) {
    switch (month) {
        case 2:
            return IsLeapYear(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

bool IsLastDayOfMonth(int month, int day, int year) {
    return day >= DaysInMonth(month, year);
}

namespace {

int FloorDiv(int a, int b) {
    return static_cast<int>(std::floor(static_cast<double>(a) / b));
}

}  // namespace

double AddPeriod(double time, int periodType, int count) {
    // Indexed by periodType, so the entries must keep the order of the constants from ptSecond to
    // ptWeek.
    static const double kLengthInDays[] = {0, 1.0 / 86400, 1.0 / 1440, 1.0 / 24, 1, 7};
    if (periodType >= ptSecond && periodType <= ptWeek) {
        return time + count * kLengthInDays[periodType];
    }
    if (periodType != ptMonth && periodType != ptYear) {
        return time;
    }
    int year, month, day;
    const double startDate = DateOf(time);
    DecodeDate(startDate, year, month, day);
    // The last day of a month stays the last day: 30 April plus one month is 31 May. Other days
    // are only cut back, so 30 January goes to 28 or 29 February.
    const bool lastDay = IsLastDayOfMonth(month, day, year);
    if (periodType == ptMonth) {
        const int monthIndex = month - 1 + count;  // months counted from January of `year`
        // Rounding down makes negative counts work: January minus one month has index -1, which
        // gives the year before and month -1 + 12 + 1 = 12.
        year += FloorDiv(monthIndex, 12);
        month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;
    } else {
        year += count;
    }
    const int days = DaysInMonth(month, year);
    if (lastDay || day > days) {
        day = days;
    }
    // Adding the difference in days keeps the time of day. EncodeDate throws when the year leaves
    // 1 to 9999.
    return time + (EncodeDate(year, month, day) - startDate);
}

namespace {

const QString kFormatLetters = QStringLiteral("dhmnsy");

// The integer at the start of the text (after blanks); 0 when there is none.
int LeadingInteger(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i].isDigit() && value < 1000000000) {
        value = value * 10 + text[i].digitValue();
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

DateTimeStr2Double::DateTimeStr2Double() {
    SetFormat(QStringLiteral("yyyy/mm/dd hh:nn:ss"));
}

bool DateTimeStr2Double::SetFormat(const QString& format) {
    Format = format.trimmed().toLower();
    const int year = Format.indexOf(QLatin1Char('y'));
    const int month = Format.indexOf(QLatin1Char('m'));
    const int day = Format.indexOf(QLatin1Char('d'));
    if (year < 0 || month < 0 || day < 0) {
        return false;
    }
    const int hour = Format.indexOf(QLatin1Char('h'));
    int minute = Format.indexOf(QLatin1Char('n'));
    if (minute < 0) {
        if (hour >= 0) {
            // An m after the hour means minutes. In "dd.mm.yyyy hh:mm" its first letter, at index
            // 14, becomes n, which is enough for the search by first letter below.
            minute = Format.indexOf(QLatin1Char('m'), hour);
        } else {
            minute = month - 1;
        }
        if (minute >= 0) {
            Format[minute] = QLatin1Char('n');
        }
    }
    const int second = Format.indexOf(QLatin1Char('s'));

    Separators.clear();
    for (QChar& c : Format) {
        if (!kFormatLetters.contains(c)) {
            Separators.append(c);
            c = QLatin1Char('\r');
        }
    }
    FourDigitYear = Format.contains(QLatin1String("yyyy"));

    // For "yyyy/mm/dd hh:nn:ss" the parts are numbered 0 to 5; "yyyymmddhhnnss" has no separator
    // and gives character positions 1, 5, 7, 9, 11 and 13 with length 14.
    if (Separators.size() > 1) {
        FixedLength = 0;
        YearPos = MonthPos = DayPos = 0;
        // An absent time field must not read another field's part.
        HourPos = MinutePos = SecondPos = -1;
        const QStringList parts = Format.split(QLatin1Char('\r'));
        for (int i = 0; i < parts.size(); ++i) {
            // Neighbouring separators leave an empty part, which names no field but still takes an
            // index.
            if (parts[i].isEmpty()) {
                continue;
            }
            switch (parts[i][0].toLatin1()) {
                case 'd':
                    DayPos = i;
                    break;
                case 'h':
                    HourPos = i;
                    break;
                case 'm':
                    MonthPos = i;
                    break;
                case 'n':
                    MinutePos = i;
                    break;
                case 's':
                    SecondPos = i;
                    break;
                case 'y':
                    YearPos = i;
                    break;
                default:
                    break;
            }
        }
    } else {
        FixedLength = Format.size();
        YearPos = year + 1;
        MonthPos = month + 1;
        DayPos = day + 1;
        HourPos = hour + 1;
        MinutePos = minute + 1;
        SecondPos = second + 1;
    }
    return true;
}

bool DateTimeStr2Double::Parse(const QString& text, double& value) const {
    QString t = text.trimmed().toUpper();
    const bool am = t.contains(QLatin1String("AM"));
    const bool pm = t.contains(QLatin1String("PM"));
    bool yearFound = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Only a year written with one or two digits is taken as this century's: "0001"
    // is the year 1.
    int yearDigits = 0;

    if (FixedLength == 0) {
        for (int i = 0; i < t.size(); ++i) {
            // A blank used as padding becomes a zero: in "2024/ 5/ 7" it would otherwise split the
            // text and move the later fields on by one. A blank after a digit remains a separator.
            if (t[i] == QLatin1Char(' ') && (i == 0 || !t[i - 1].isDigit())) {
                t[i] = QLatin1Char('0');
            }
        }
        for (QChar& c : t) {
            // Every non-digit breaks the text, so "2024-05-07" reads like "2024/05/07"; the order
            // of the fields counts, not the characters between them.
            if (!c.isDigit()) {
                c = QLatin1Char('\r');
            }
        }
        const QStringList parts = t.split(QLatin1Char('\r'));
        // A part the text lacks leaves its target at 0, so a date without a time is midnight.
        const auto field = [&parts](int index, int& target) {
            if (index >= 0 && index < parts.size()) {
                target = LeadingInteger(parts[index]);
                return true;
            }
            return false;
        };
        yearFound = field(YearPos, year);
        yearDigits = yearFound ? static_cast<int>(parts[YearPos].size()) : 0;
        field(MonthPos, month);
        field(DayPos, day);
        field(HourPos, hour);
        field(MinutePos, minute);
        field(SecondPos, second);
    } else {
        // The exact length guarantees that the positions read below lie inside the text.
        if (t.size() != FixedLength) {
            return false;
        }
        const auto field = [&t](int position, int width, int& target) {
            if (position > 0) {
                target = LeadingInteger(t.mid(position - 1, width));
            }
        };
        field(YearPos, FourDigitYear ? 4 : 2, year);
        yearFound = YearPos > 0;
        yearDigits = FourDigitYear ? 4 : 2;
        field(MonthPos, 2, month);
        field(DayPos, 2, day);
        field(HourPos, 2, hour);
        field(MinutePos, 2, minute);
        field(SecondPos, 2, second);
    }

    // 12 PM stays 12 and 1 PM becomes 13, while 12 AM becomes 0.
    if (pm) {
        if (hour < 12) {
            hour += 12;
        }
    } else if (am && hour == 12) {
        hour = 0;
    }
    if (!yearFound || month == 0 || day == 0) {
        return false;
    }
    if (year < 100 && yearDigits <= 2) {
        year += 2000;
    }
    double date = 0, timeOfDay = 0;
    // Refuses dates such as 31 April and hours above 23; `value` is written only after both
    // checks.
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, timeOfDay)) {
        return false;
    }
    value = date + timeOfDay;
    return true;
}

bool DateTimeStr2Double::ParseDateAndTime(const QString& dateText, const QString& timeText,
                                          double& value) const {
    // Without separators the halves must touch to keep the fixed length; otherwise the added mark
    // takes the place of the separator between them.
    if (Separators.isEmpty()) {
        return Parse(dateText + timeText, value);
    }
    return Parse(dateText + QLatin1Char('\r') + timeText, value);
}

int DateTimeStr2Double::DateLength() const {
    // Ten characters make "yyyy/mm/dd"; two go with the separators and two with a short year, so
    // "yymmdd" is 6.
    int length = 10;
    if (Separators.isEmpty()) {
        length -= 2;
    }
    if (!FourDigitYear) {
        length -= 2;
    }
    return length;
}

int DateTimeStr2Double::TimeLength() const {
    int length = 0;
    for (const int position : {HourPos, MinutePos, SecondPos}) {
        // An absent field holds -1 when positions are part indexes and 0 when they are character
        // positions, so neither adds to the length.
        if (position > 0) {
            length += 2;
        }
    }
    if (!Separators.isEmpty()) {
        if (length == 6) {
            length = 8;
        } else if (length == 4) {
            length = 5;
        }
    }
    return length;
}

QChar DateTimeStr2Double::SeparatorAt(const QString& text, int position) const {
    if (position < 1 || position > text.size()) {
        return QChar(0);
    }
    const QChar c = text[position - 1];
    // Only lower-case letters are recognized as fields, the form SetFormat gives Format.
    return kFormatLetters.contains(c) ? QChar(0) : c;
}
