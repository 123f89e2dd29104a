#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// A date-time in code is a double: days since 1899-12-30, local time, the time of day
// as the fraction. These helpers move between that and Qt's date types.
using TDateTime = double;

// Day number of 1899-12-30 as a Julian day.
inline constexpr qint64 kDateTimeEpochJulianDay = 2415019;
inline constexpr double kSecondsPerDay = 86400.0;

// The day number of a calendar date; false when the date does not exist.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// As TryEncodeDate; throws std::invalid_argument for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
// The fraction of a day; false for hours > 23, minutes or seconds > 59, ms > 999.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Hours, minutes, seconds and milliseconds of the time of day, rounded to the millisecond.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// The date part (midnight); the time of day alone.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

bool IsLeapYear(int year);

// Conversions to and from Qt's types (local time, millisecond precision).
QDate ToQDate(TDateTime value);
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDate(const QDate& date);
TDateTime FromQDateTime(const QDateTime& value);

// The current local time.
TDateTime Now();
TDateTime Today();

// Formats with the class library's format letters: yyyy yy mmm (English month
// abbreviation) mm dd d hh h nn ss zzz (mm after h means minutes; d and h without a
// leading zero); text in single or double quotes is copied without the quotes, every
// other character as it is. Locale-free.
QString FormatDateTime(const QString& format, TDateTime value);
