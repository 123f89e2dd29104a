#pragma once

#include <QString>

// Calendar arithmetic shared by the report scheduler, the backup server and the
// report dialog. Period types: 1 second, 2 minute, 3 hour, 4 day, 5 week, 6 month,
// 7 year; any other type leaves the time unchanged.
enum PeriodType {
    ptSecond = 1,
    ptMinute = 2,
    ptHour = 3,
    ptDay = 4,
    ptWeek = 5,
    ptMonth = 6,
    ptYear = 7,
};

int DaysInMonth(int month, int year);
// True when the day is the last of its month in that year.
bool IsLastDayOfMonth(int month, int day, int year);

// Moves a date-time by `count` periods. Months and years keep the time of day; a
// start on the last day of its month lands on the last day of the target month, and
// a day that the target month lacks (January 30 plus a month) lands on its last day.
double AddPeriod(double time, int periodType, int count);

// Reads date-time texts by a user-given format such as "yyyy/mm/dd hh:nn:ss" or
// "yyyymmddhhnnss": letters y m d h n s, everything else separates. A format with more
// than one separator character is read field by field (separator mode), one with one
// or none by character position (fixed mode).
class DateTimeStr2Double {
public:
    DateTimeStr2Double();

    // False when the format lacks y, m or d.
    bool SetFormat(const QString& format);
    // True and the value stored when the text holds a valid date (and time).
    bool Parse(const QString& text, double& value) const;
    bool ParseDateAndTime(const QString& dateText, const QString& timeText, double& value) const;
    // Characters the date part and the time part of a text should have.
    int DateLength() const;
    int TimeLength() const;
    // The character of the text at a 1-based position, or 0 when it is a format letter
    // (d h m n s y) or beyond the text.
    QChar SeparatorAt(const QString& text, int position) const;

    QString Separators;
    QString Format;
    bool FourDigitYear = false;
    // Fixed mode: 1-based position of the field (0 when absent). Separator mode: 0-based
    // index among the separated parts (-1 when absent for hours, minutes and seconds).
    int YearPos = 0;
    int MonthPos = 0;
    int DayPos = 0;
    int HourPos = 0;
    int MinutePos = 0;
    int SecondPos = 0;
    // Fixed mode: the length every text must have; separator mode: 0.
    int FixedLength = 0;
};
