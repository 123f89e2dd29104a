/*
 * Runs fixed calendar values through the period arithmetic, the format-driven date-time parser and
 * the date-time formatter. One helper builds a day-count double from calendar parts and the other
 * turns such a double back into text, so sums and parsed values are compared to the second and not
 * as raw fractions. Three tests walk tables of cases in a loop, while the others call single
 * functions directly. A parser keeps the format it was last given, so each SetFormat call decides
 * how the calls after it behave.
 */
#include "datastore/common/period.h"

#include <gtest/gtest.h>

#include "datastore/common/date_time.h"

namespace {

// Whole days come from the date and the fraction of a day from the time, so 12:00 adds 0.5.
// Leaving out the time parts gives midnight.
double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

// Here mm is the month and nn the minute. Going through text hides the tiny rounding differences
// that adding fractions of a day leaves in a double.
QString Show(double value) {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value);
}

}  // namespace

TEST(Period, MonthEndsLeapYearsAndShortMonths) {
    struct Case {
        double start;
        // The last case passes a plain 8 instead of one of the pt constants and expects the start
        // back unchanged, whatever the count.
        int type;
        // A negative count goes back across the year: five months before 10 May 2023 is 10
        // December 2022.
        int count;
        double expected;
    };
    // Months and years follow the calendar: a start on the last day of its month lands on the last
    // day of the target month, so 30 November plus 3 months is 29 February 2024. Other days keep
    // their number unless the target month is too short. Smaller units are plain additions, and
    // the time of day survives a month step.
    const Case cases[] = {
        {At(2023, 1, 31, 10), ptMonth, 1, At(2023, 2, 28, 10)},
        {At(2024, 1, 31, 10), ptMonth, 1, At(2024, 2, 29, 10)},  // leap year
        {At(2023, 2, 28), ptMonth, 1, At(2023, 3, 31)},          // last day stays last day
        {At(2024, 2, 28), ptMonth, 1, At(2024, 3, 28)},          // not the last day in a leap year
        {At(2024, 2, 29), ptMonth, 1, At(2024, 3, 31)},
        {At(2023, 3, 15), ptMonth, 1, At(2023, 4, 15)},
        {At(2023, 1, 30), ptMonth, 1, At(2023, 2, 28)},  // the day February lacks
        {At(2023, 11, 30), ptMonth, 3, At(2024, 2, 29)},
        {At(2023, 12, 31, 23, 59), ptMonth, 1, At(2024, 1, 31, 23, 59)},
        {At(2023, 5, 10), ptMonth, 12, At(2024, 5, 10)},
        {At(2023, 5, 10), ptMonth, -5, At(2022, 12, 10)},
        {At(2024, 2, 29), ptYear, 1, At(2025, 2, 28)},
        {At(2023, 2, 28), ptYear, 1, At(2024, 2, 29)},
        {At(2023, 6, 30, 8), ptYear, 2, At(2025, 6, 30, 8)},
        {At(2023, 1, 1, 12), ptSecond, 90, At(2023, 1, 1, 12, 1, 30)},
        {At(2023, 1, 1, 12), ptMinute, 90, At(2023, 1, 1, 13, 30)},
        {At(2023, 1, 1, 12), ptHour, 13, At(2023, 1, 2, 1)},
        {At(2023, 1, 1, 12), ptDay, 31, At(2023, 2, 1, 12)},
        {At(2023, 1, 1, 12), ptWeek, 2, At(2023, 1, 15, 12)},
        {At(2023, 1, 1, 12), 8, 5, At(2023, 1, 1, 12)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(AddPeriod(c.start, c.type, c.count)), Show(c.expected))
            << "from " << Show(c.start).toStdString() << " type " << c.type << " count " << c.count;
    }
}

TEST(Period, DaysInMonthKnowsLeapYears) {
    EXPECT_EQ(DaysInMonth(2, 2023), 28);
    EXPECT_EQ(DaysInMonth(2, 2024), 29);
    // A century year is a leap year only when 400 divides it: 1900 has 28 days in February, 2000
    // has 29.
    EXPECT_EQ(DaysInMonth(2, 1900), 28);
    EXPECT_EQ(DaysInMonth(2, 2000), 29);
    EXPECT_EQ(DaysInMonth(9, 2023), 30);
    EXPECT_EQ(DaysInMonth(12, 2023), 31);
    // The arguments are month, day, year, so this asks about 28 February 2024.
    EXPECT_FALSE(IsLastDayOfMonth(2, 28, 2024));
    EXPECT_TRUE(IsLastDayOfMonth(2, 29, 2024));
    EXPECT_TRUE(IsLastDayOfMonth(4, 30, 2023));
    EXPECT_FALSE(IsLastDayOfMonth(5, 30, 2023));
}

TEST(DateTimeStr2Double, ParsesTextsByFormat) {
    struct Case {
        const char* format;
        const char* text;
        const char* expected;  // nullptr: the text is refused
    };
    // Blanks may stand for leading zeros, and an impossible date or hour is refused. For 12
    // o'clock AM means hour 0 and PM leaves 12, while 01:30 PM becomes 13:30. After an hour, mm is
    // read as minutes. A format without separators needs the full length, so 13 digits for a
    // 14-letter format fail.
    const Case cases[] = {
        {"yyyy/mm/dd hh:nn:ss", "2011/05/17 13:45:10", "2011-05-17 13:45:10"},
        {"yyyy/mm/dd hh:nn:ss", "2011/ 5/ 7 9: 5: 0", "2011-05-07 09:05:00"},
        {"yyyy/mm/dd hh:nn:ss", "2011/02/30 10:00:00", nullptr},
        {"yyyy/mm/dd hh:nn:ss", "2011/05/17 25:00:00", nullptr},
        {"yyyy/mm/dd hh:nn:ss", "garbage", nullptr},
        {"yyyymmddhhnnss", "20110517134510", "2011-05-17 13:45:10"},
        {"yyyymmddhhnnss", "2011051713451", nullptr},
        {"yy/mm/dd hh:nn", "11/05/17 01:30 PM", "2011-05-17 13:30:00"},
        {"yy/mm/dd hh:nn", "11/05/17 12:10 AM", "2011-05-17 00:10:00"},
        {"yy/mm/dd hh:nn", "11/05/17 12:10 PM", "2011-05-17 12:10:00"},
        {"dd.mm.yyyy hh:mm", "17.05.2011 13:45", "2011-05-17 13:45:00"},
        {"yyyy/mm/dd", "2011/05/17", "2011-05-17 00:00:00"},
        {"dd/mm/yyyy hh", "17/05/2011 08", "2011-05-17 08:00:00"},
        // A year of four digits is read as written; one or two digits are this century's.
        {"yyyy/mm/dd hh:nn:ss", "0001/01/01 00:00:00", "0001-01-01 00:00:00"},
        {"yyyy/mm/dd hh:nn:ss", "0099/12/31 10:00:00", "0099-12-31 10:00:00"},
        {"yyyymmddhhnnss", "00010203040506", "0001-02-03 04:05:06"},
        {"yyyy/mm/dd hh:nn:ss", "26/01/02 10:00:00", "2026-01-02 10:00:00"},
    };
    for (const Case& c : cases) {
        // A new parser for each case keeps the format of one case from affecting the next.
        DateTimeStr2Double parser;
        ASSERT_TRUE(parser.SetFormat(QString::fromLatin1(c.format)));
        // No case expects -1, so finding it afterwards shows that Parse did not write to its
        // output.
        double value = -1;
        const bool parsed = parser.Parse(QString::fromLatin1(c.text), value);
        if (c.expected) {
            EXPECT_TRUE(parsed) << c.format << " / " << c.text;
            EXPECT_EQ(Show(value), QString::fromLatin1(c.expected)) << c.format << " / " << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.format << " / " << c.text;
            EXPECT_EQ(value, -1) << "a refused text leaves the value alone";
        }
    }
}

TEST(DateTimeStr2Double, FormatAnalysis) {
    DateTimeStr2Double parser;
    // Without any SetFormat call the parser already has a format, held as its fields joined by
    // carriage returns. Six fields leave five separators.
    EXPECT_EQ(parser.Format, QStringLiteral("yyyy\rmm\rdd\rhh\rnn\rss"));
    EXPECT_EQ(parser.Separators, QStringLiteral("// ::"));
    // Zero stands for reading by separators; a format read by position gives its length here, such
    // as 14 below.
    EXPECT_EQ(parser.FixedLength, 0);
    EXPECT_EQ(parser.DateLength(), 10);
    EXPECT_EQ(parser.TimeLength(), 8);

    // Outer blanks and capitals do not matter: 14 letters remain, 8 of them for the date and 6 for
    // the time.
    ASSERT_TRUE(parser.SetFormat(QStringLiteral(" YYYYMMDDHHNNSS ")));
    EXPECT_EQ(parser.FixedLength, 14);
    EXPECT_EQ(parser.DateLength(), 8);
    EXPECT_EQ(parser.TimeLength(), 6);

    ASSERT_TRUE(parser.SetFormat(QStringLiteral("yymmddhhnnss")));
    EXPECT_EQ(parser.DateLength(), 6);

    // The separator before the month turns into the minutes letter; one separator is
    // left, so the format is read by position.
    ASSERT_TRUE(parser.SetFormat(QStringLiteral("yyyy/mm/dd")));
    EXPECT_EQ(parser.FixedLength, 10);
    // Positions count from 1: the year takes 1 to 4, the first slash 5, the month 6 and 7, the
    // second slash 8 and the day 9 and 10.
    EXPECT_EQ(parser.YearPos, 1);
    EXPECT_EQ(parser.MonthPos, 6);
    EXPECT_EQ(parser.DayPos, 9);
    EXPECT_EQ(parser.MinutePos, 5);

    // A format with only time fields is refused, since there is no date to build.
    EXPECT_FALSE(parser.SetFormat(QStringLiteral("hh:nn:ss")));
    EXPECT_EQ(parser.SeparatorAt(QStringLiteral("2011/05"), 5), QLatin1Char('/'));
    EXPECT_EQ(parser.SeparatorAt(QStringLiteral("2011/05"), 1), QLatin1Char('2'));
    // The format letter d gives the null character, and so does position 9, which lies past the
    // end of the text.
    EXPECT_EQ(parser.SeparatorAt(QStringLiteral("dd"), 1), QChar(0));
    EXPECT_EQ(parser.SeparatorAt(QStringLiteral("dd"), 9), QChar(0));
}

TEST(DateTimeStr2Double, DateAndTimeTextsJoin) {
    DateTimeStr2Double parser;
    double value = 0;
    ASSERT_TRUE(parser.ParseDateAndTime(QStringLiteral("2011/05/17"), QStringLiteral("13:45:10"), value));
    EXPECT_EQ(Show(value), QStringLiteral("2011-05-17 13:45:10"));
    ASSERT_TRUE(parser.SetFormat(QStringLiteral("yyyymmddhhnnss")));
    // The format has no gap between date and time, so the 8 and 6 digits together fill its 14
    // places.
    ASSERT_TRUE(parser.ParseDateAndTime(QStringLiteral("20110517"), QStringLiteral("134510"), value));
    EXPECT_EQ(Show(value), QStringLiteral("2011-05-17 13:45:10"));
}

TEST(FormatDateTime, DesktopFormsMonthNamesSingleLettersAndQuotedText) {
    // Single-digit day, month and hour make the padded and unpadded forms differ: d gives 5 and dd
    // gives 05.
    const double morning = At(2024, 3, 5, 7, 4, 9);
    const double evening = At(2023, 12, 25, 23, 59, 58);
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    // Quoted text is copied without its quotes, and an unclosed quote runs to the end. A doubled
    // quote only closes and reopens the text, so 'o''clock' gives oclock.
    const Case cases[] = {
        {"dd-mmm-yyyy hh:nn:ss", morning, "05-Mar-2024 07:04:09"},
        {"d-mmm-yyyy", morning, "5-Mar-2024"},
        {"d-mmm-yyyy", evening, "25-Dec-2023"},
        {"h'h'", morning, "7h"},
        {"h'h'", evening, "23h"},
        {"hh:mm", morning, "07:04"},          // mm after an hour is the minute
        {"h:mm", evening, "23:59"},
        {"\"at\" hh 'o''clock'", morning, "at 07 oclock"},
        {"yyyy-mm-dd", morning, "2024-03-05"},
        {"'unclosed", morning, "unclosed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.expected)) << c.format;
    }
}
