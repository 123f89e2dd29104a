/*
 * Fixes the results of small helpers for text, addresses, angles, numbers, times and lists, mostly
 * at the edges where callers depend on one particular answer. The tests are independent of each
 * other, and many run a table of inputs through one function. Two of them change state that
 * outlives a test, the memory probe and the default locale, and put it back before they end.
 * Helpers that fill a variable of the caller are given one with an old value, to tell "left alone"
 * from "overwritten".
 */
#include "datastore/common/utilities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "datastore/common/date_time.h"
#include "datastore/common/number_input.h"
#include "datastore/common/string_list.h"

TEST(SplitDelimitedText, FieldsQualifiersAndEmptyFields) {
    struct Case {
        QString line;
        QString separators;
        QString qualifier;
        QStringList expected;
    };
    // An empty line gives no field at all, yet a separator at the end gives one more empty field.
    // Plain fields lose spaces and control characters at both ends; qualified ones keep their
    // spaces. A doubled qualifier stays doubled, and one never closed runs to the end of the line.
    // The separator text "\\t" is a backslash and a t, and stands for a tab.
    const Case cases[] = {
        {"a,\"b,c\",d", ",", "\"", {"a", "b,c", "d"}},
        {"x;;y", ";", "", {"x", "", "y"}},
        {"", ",", "\"", {}},
        {"a,b,", ",", "", {"a", "b", ""}},
        {"\"a\",", ",", "\"", {"a", ""}},
        {"  a \t, b\x01 ", ",", "", {"a", "b"}},
        {"\" keep \",x", ",", "\"", {" keep ", "x"}},
        {"\"say \"\"hi\"\"\",x", ",", "\"", {"say \"\"hi\"\"", "x"}},
        {"\"open,x", ",", "\"", {"open,x"}},
        {"a\tb;c", "\\t;", "", {"a", "b", "c"}},
        {"a|b", "xyzw|", "", {"a|b"}},  // only the first four separators count
    };
    for (const Case& c : cases) {
        TStringList fields;
        // The old entry must be gone afterwards: the list is replaced, not appended to.
        fields.Add(QStringLiteral("stale"));
        const int count = SplitDelimitedText(c.line, c.separators, c.qualifier, fields);
        EXPECT_EQ(fields.Items(), c.expected) << c.line.toStdString();
        EXPECT_EQ(count, c.expected.size());
    }
}

TEST(ParseNameValueList, PairsQuotesAndCase) {
    auto list = ParseNameValueList(QStringLiteral("USER=abc&PASSWORD=\"x&y\""), QLatin1Char('&'));
    EXPECT_EQ(list->Items(), (QStringList{"USER=abc", "PASSWORD=x&y"}));
    EXPECT_EQ(list->Values(QStringLiteral("password")), QStringLiteral("x&y"));
    EXPECT_EQ(list->Values(QStringLiteral("missing")), QString());

    // Names are trimmed but values are not. A pair with an empty name is dropped. A name reaches
    // to the next equals sign, so "noequals ; c" becomes one name, separator included.
    list = ParseNameValueList(QStringLiteral("  a = 1 ;=dropped; b=\"q;x\"; noequals ; c= two words ;"),
                              QLatin1Char(';'));
    EXPECT_EQ(list->Items(), (QStringList{"a= 1 ", "b=q;x", "noequals ; c= two words "}));
    EXPECT_EQ(ParseNameValueList(QString(), QLatin1Char('&'))->Count(), 0);
}

TEST(SplitUrlAndHostPort, Addresses) {
    // The port starts at 99 to tell an address that sets it from one that leaves it alone.
    int port = 99;
    QString path;
    EXPECT_EQ(SplitUrl(QStringLiteral("ftp://host:21/dir/sub/"), path, port), QStringLiteral("host"));
    EXPECT_EQ(path, QStringLiteral("dir/sub"));
    EXPECT_EQ(port, 21);

    port = 99;
    // Without a path the old "dir/sub" is cleared, but without a port the caller's 99 stays, so
    // callers can preset a default port.
    EXPECT_EQ(SplitUrl(QStringLiteral(" host "), path, port), QStringLiteral("host"));
    EXPECT_EQ(path, QString());
    EXPECT_EQ(port, 99);

    EXPECT_EQ(SplitUrl(QStringLiteral("server\\share\\"), path, port), QStringLiteral("server"));
    EXPECT_EQ(path, QStringLiteral("share"));

    // A port that is present but not a number gives 0 and does not keep the preset 5.
    port = 5;
    EXPECT_EQ(SplitHostPort(QStringLiteral(" http://example:abc "), port), QStringLiteral("example"));
    EXPECT_EQ(port, 0);
    port = 5;
    EXPECT_EQ(SplitHostPort(QStringLiteral("10.0.0.1:8080"), port), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(port, 8080);
}

TEST(Angles, BearingAndWrapping) {
    EXPECT_DOUBLE_EQ(BearingOf(0, 0), 0);
    EXPECT_DOUBLE_EQ(BearingOf(0, 1), 0);
    EXPECT_DOUBLE_EQ(BearingOf(0, -1), 180);
    // Bearings run clockwise from the positive y axis. The factor from radians is
    // 57.29564553093965, slightly below 180 / pi, so a quarter turn gives 89.99979 and its mirror
    // image 360 - 89.99979 = 270.00021. Using the exact factor would fail here.
    EXPECT_NEAR(BearingOf(1, 0), 89.99979, 1e-5);
    EXPECT_NEAR(BearingOf(-1, 0), 270.00021, 1e-5);
    EXPECT_NEAR(BearingOf(-1, -1), 180 + 45 * 57.29564553093965 / (180 / M_PI), 1e-9);
    // A gap of 390 is closed by one full turn, 10 + 360 = 370, while a gap of 190 leaves the angle
    // as it is.
    EXPECT_DOUBLE_EQ(WrapAngleNear(10, 400), 370);
    EXPECT_DOUBLE_EQ(WrapAngleNear(10, 200), 10);
    EXPECT_DOUBLE_EQ(WrapAngle(-30, 360), 330);
    EXPECT_DOUBLE_EQ(WrapAngle(725, 360), 5);
    EXPECT_DOUBLE_EQ(WrapAngle(190, 180), 190 - 360 + 360);  // -170 is then brought above 0
    // No number of turns brings infinity into range, so it has to come back instead of being
    // reduced forever.
    EXPECT_TRUE(std::isinf(WrapAngle(INFINITY, 360)));
}

TEST(NumberTexts, HexTrimDecimals) {
    // Leading spaces and "0x" are skipped and reading stops at the first character that is no hex
    // digit. Without digits the result is 0, the same as for a real zero.
    EXPECT_EQ(HexToInt(QStringLiteral("  0x1F zz")), 31u);
    EXPECT_EQ(HexToInt(QStringLiteral("ff")), 255u);
    EXPECT_EQ(HexToInt(QStringLiteral("-1")), 0xFFFFFFFFu);
    EXPECT_EQ(HexToInt(QStringLiteral("zz")), 0u);
    EXPECT_EQ(HexToInt(QString()), 0u);

    EXPECT_EQ(TrimFloatText(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(TrimFloatText(3), QStringLiteral("3"));
    // Zeros are cut only behind a decimal point, otherwise 100 would become 1.
    EXPECT_EQ(TrimFloatText(100), QStringLiteral("100"));
    EXPECT_EQ(TrimFloatText(-0.0000004), QStringLiteral("-0"));
    EXPECT_EQ(TrimFloatText(1.0000004), QStringLiteral("1"));

    // A large value loses its decimals and a small one gains some: 0.00123 needs four to show the
    // two digits 0.0012. Zero and NaN keep the requested count, and 0.0000001 does not push it
    // above six.
    EXPECT_EQ(DecimalsForValue(2, 12345.6), 0);
    EXPECT_EQ(DecimalsForValue(2, 0.00123), 4);
    EXPECT_EQ(DecimalsForValue(9, 0), 9);
    EXPECT_EQ(DecimalsForValue(2, 5.5), 2);
    EXPECT_EQ(DecimalsForValue(6, 0.0000001), 6);
    EXPECT_EQ(DecimalsForValue(2, NAN), 2);
}

TEST(TextHelpers, NamesLinesAndUrlDecoding) {
    // An empty name passes, so a caller that needs a name must test for that itself.
    EXPECT_TRUE(IsValidFileName(QString()));
    EXPECT_TRUE(IsValidFileName(QStringLiteral("report 2011-05.xml")));
    for (const char* bad : {"a\\b", "a/b", "a<b", "a>b", "c:", "a*", "a?", "a\"b", "a|b"}) {
        EXPECT_FALSE(IsValidFileName(QString::fromLatin1(bad))) << bad;
    }
    // Each line that holds text is followed by one space, the last one too, and empty lines
    // vanish.
    EXPECT_EQ(JoinLines(QStringLiteral("one\r\n\r\ntwo\nthree")), QStringLiteral("one two three "));
    EXPECT_EQ(JoinLines(QString()), QString());
    // Each unsuitable character becomes one underscore: the space, the umlaut and the point give
    // three in a row.
    EXPECT_EQ(ToIdentifier(QStringLiteral("Tag-1 ä.x_y")), QStringLiteral("Tag_1___x_y"));
    // A plus sign stays a plus, "%C3%A9" is joined as UTF-8 into one letter, and a zero byte or a
    // cut-off escape stays as written.
    EXPECT_EQ(UrlDecode(QStringLiteral("a%20b+c%C3%A9%00%2")), QStringLiteral("a b+cé%00%2"));
}

TEST(TimeHelpers, TruncateToSecond) {
    const double date = EncodeDate(2020, 3, 1);
    // The 987 milliseconds are dropped; rounding would give second 11.
    EXPECT_DOUBLE_EQ(TruncateToSecond(date + EncodeTime(13, 45, 10, 987)), date + EncodeTime(13, 45, 10));
    EXPECT_DOUBLE_EQ(TruncateToSecond(date), date);
}

TEST(MemoryGuard, UsesTheProbeThenTheRealMeasure) {
    // The probe reports bytes while the limit is given in MiB, so this is 2048 against 1024 and
    // 4096.
    SetMemoryProbe([] { return std::uint64_t{2048} * 1048576u; });
    EXPECT_TRUE(IsVirtualMemoryAbove(1024));
    EXPECT_FALSE(IsVirtualMemoryAbove(4096));
    // An empty probe brings back the real measure, also for later tests in this process. The two
    // checks below expect the test program itself to use more than 1 MiB and no more than 8192.
    SetMemoryProbe({});
    EXPECT_FALSE(IsVirtualMemoryAbove(8192));
    EXPECT_TRUE(IsVirtualMemoryAbove(1));
}

TEST(CompareMeasuredValues, OrdersAndToleratesNull) {
    const double a = 1, b = 2;
    EXPECT_EQ(CompareMeasuredValues(&a, &b), -1);
    EXPECT_EQ(CompareMeasuredValues(&b, &a), 1);
    EXPECT_EQ(CompareMeasuredValues(&a, &a), 0);
    // A null compares as equal, so a result of 0 alone does not prove two equal values.
    EXPECT_EQ(CompareMeasuredValues(nullptr, &a), 0);
}

TEST(StringList, AnIndexOutsideTheListIsAnErrorNotARead) {
    TStringList list;
    list.Add("a=1");
    list.Add("b");
    EXPECT_EQ(list[1], "b");
    EXPECT_EQ(list.ValueFromIndex(0), "1");
    // With two entries, 2 is the first index past the end.
    for (const int index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(list[index], std::out_of_range);
        EXPECT_THROW(list.Names(index), std::out_of_range);
        EXPECT_THROW(list.SetStrings(index, "x"), std::out_of_range);
        EXPECT_THROW(list.Delete(index), std::out_of_range);
    }
    list.Insert(2, "end");  // inserting at the end is allowed
    EXPECT_THROW(list.Insert(4, "x"), std::out_of_range);
    // Two entries plus "end" make three, so none of the failed calls changed the list.
    EXPECT_EQ(list.Count(), 3);
}

// Typed and posted numbers: only finite ones, in the user's locale or with a point.
TEST(ReadUserNumber, OnlyFiniteNumbersInTheUsersLocaleOrWithAPoint) {
    // A default-constructed QLocale copies the current default, which the last line of the test
    // restores.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        const char* text;
        bool read;
        double value;
    } cases[] = {
        {"nan", false, 0},     {"NaN", false, 0},   {"-inf", false, 0},   {"inf", false, 0},
        {"1e309", false, 0},   {"-1e309", false, 0}, {"Infinity", false, 0}, {"", false, 0},
        {"abc", false, 0},     {"1,5", true, 1.5},   {" 1.5 ", true, 1.5},  {"-2,25e3", true, -2250},
        {"1e308", true, 1e308},
    };
    for (const auto& c : cases) {
        // A failed read must leave the caller's variable alone, so -7 has to survive it. "1e309"
        // fails because it lies beyond the largest double, about 1.8e308.
        double value = -7;
        EXPECT_EQ(ReadUserNumber(QString::fromUtf8(c.text), &value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -7) << c.text;
    }
    // A posted number has a point only.
    double value = 0;
    EXPECT_FALSE(ReadFiniteNumber("1,5", QLocale::c(), &value));
    EXPECT_FALSE(ReadFiniteNumber("nan", QLocale::c(), &value));
    EXPECT_TRUE(ReadFiniteNumber("1.5", QLocale::c(), &value));
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(FiniteNumberOr("inf", QLocale::c(), 0), 0);
    QLocale::setDefault(saved);
}
