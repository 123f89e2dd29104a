// Display texts of values and the text helpers.
#include <gtest/gtest.h>

#include <QLocale>

#include "datastore/common/text_stream.h"
#include "datastore/values/value_format.h"

namespace {

// Type 7 ends in N or S and type 8 in E or W, the sign going into the letter. Parts that are zero
// at the end are left out, and zero itself gets no letter but keeps the space. The carry case
// 10.999999999 is 59.9999964 seconds past 10 degrees 59 minutes, which two decimals would print as
// 60.00.
TEST(FormatValueTest, LatitudeAndLongitudeAsDegreesMinutesSeconds) {
    const QString degree(QChar(0x00B0));
    struct Case {
        double value;
        int type;
        QString text;
    } cases[] = {
        {-33.5, 7, "33" + degree + "30' S"},
        {12.25, 8, "12" + degree + "15' E"},
        {-0.5 - 1.0 / 3600, 8, "0" + degree + "30'01.00\" W"},
        {45.0, 7, "45" + degree + " N"},
        {0.0, 7, "0" + degree + " "},
        // Seconds that would print as 60.00 carry into the minutes.
        {10.999999999, 7, "11" + degree + " N"},
        {10.5 - 0.000000001, 8, "10" + degree + "30' E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatValue(c.value, c.type, 2, true), c.text) << c.value;
    }
    // Written out as UTF-8.
    TTextStream stream;
    WriteText(stream, FormatValue(-33.5, 7, 0, false));
    // The literal is split because a hex escape takes in all hex digits that follow: "\xB030"
    // would be read as one escape.
    EXPECT_EQ(stream.Memory(), QByteArray("33\xC2\xB0"
                                          "30' S"));
}

TEST(FormatValueTest, RoundsHalfUpAndWritesDecimals) {
    // Halves go up towards positive infinity, not away from zero, so 2.5 gives 3 but -2.5 gives
    // -2. A decimal count of -1 acts like 0.
    EXPECT_EQ(FormatValue(2.5, 0, 0, false), "3");
    EXPECT_EQ(FormatValue(-2.5, 0, 0, false), "-2");
    EXPECT_EQ(FormatValue(-2.6, 0, -1, true), "-3");
    EXPECT_EQ(FormatValue(4.5, 0, 2, true), "4.50");
    // 1.125 is exact in binary, so this is a true half.
    EXPECT_EQ(FormatValue(1.125, 0, 2, true), "1.13");
    EXPECT_EQ(FormatValue(3.0, 0, 8, true), "3.00000000");
    EXPECT_EQ(FormatValue(0.25, 0, 2, false, true), "=25/100");
}

TEST(FormatValueTest, UserDecimalSeparatorOnlyWithoutPointDecimals) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatValue(1234.5, 0, 2, false), "1234,50");
    EXPECT_EQ(FormatValue(4.5, 0, 2, true), "4.50");
    QLocale::setDefault(saved);
    // The separator is taken from the default locale at the time of the call, so this follows the
    // restored one.
    EXPECT_EQ(FormatValue(1234.5, 0, 1, false), QString("1234") + QLocale().decimalPoint() + "5");
}

TEST(ReplaceAllTextTest, ReplacesEveryOccurrenceWithoutCase) {
    EXPECT_EQ(ReplaceAllText("a\\b\\c", "\\", "/"), "a/b/c");
    EXPECT_EQ(ReplaceAllText("Select :LOC, :loc", ":Loc", "7"), "Select 7, 7");
    EXPECT_EQ(ReplaceAllText("abc", "B", "b"), "abc");  // equal without case: unchanged
    EXPECT_EQ(ReplaceAllText("abc", "", "x"), "abc");
    // A replacement holding the text to find ends: inserted text is not searched again.
    EXPECT_EQ(ReplaceAllText("a-a", "a", "aa"), "aa-aa");
    // The inserted "A" would match "a" again without case, so searching must go on behind it.
    EXPECT_EQ(ReplaceAllText("path", "a", "xAx"), "pxAxth");
}

TEST(WriteTextTest, EmptyTextWritesNothing) {
    TTextStream stream;
    WriteText(stream, "");
    EXPECT_EQ(stream.Size(), 0);
    WriteText(stream, "ab");
    // Only the text's own bytes are written, with no terminator or length.
    EXPECT_EQ(stream.Memory(), QByteArray("ab"));
}

}  // namespace
