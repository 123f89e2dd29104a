// The text forms of the report XML: numbers, dates, escaped text and element names.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <random>
#include <vector>

#include "datastore/sql/dialect.h"
#include "reportengine/xml/column_spelling.h"
#include "reportengine/xml/xml_text.h"

namespace {

// The writer's shortcut for ordinary magnitudes gives the general conversion's digits,
// halves rounded to even included.
TEST(FormatXmlNumberTest, ShortcutWritesTheDigitsOfTheGeneralConversion) {
    // The reference conversion: six fixed decimals, then the zeros at the end are cut, then a
    // point left bare. 12.500000 becomes 12.5 and 3.000000 becomes 3. The loop stops at the point
    // at the latest, so the zeros of 100 are kept.
    const auto general = [](double value) {
        // Enough for the largest double, which has 309 digits before the point, plus sign, point
        // and six decimals.
        char buffer[400];
        char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6).ptr;
        while (end[-1] == '0') {
            --end;
        }
        if (end[-1] == '.') {
            --end;
        }
        return QString::fromLatin1(buffer, end - buffer);
    };
    // 0.0078125 and 0.0234375 are exact in binary and lie halfway between two results. Rounding to
    // even gives 0.007812 for the first and 0.023438 for the second, so one goes down and the
    // other up.
    std::vector<double> values = {0.0, -0.0, 1e-7, 0.99e-7, 5e-7, 4.9999999e-7, 0.0078125, 0.0234375, 0.0390625,
                                  1.0000005, 2.5e-6, 0.1234565, 8999999999.9999995, 9e9, 1e15, 123456.7890125};
    // The fixed seed makes a failure come back on the next run.
    std::mt19937_64 random(74);
    for (int i = 0; i < 200000; ++i) {
        const int kind = i % 4;
        // Evenly spread values hardly ever hit an exact half, so kind 2 makes them on purpose. For
        // it, i % 20 is 2, 6, 10, 14 or 18, which divides a whole number by 2 to the power of 9 up
        // to 25. For example 4 / 512 is 0.0078125, a half at the seventh decimal.
        const double magnitude = kind == 0   ? std::uniform_real_distribution<double>(0, 1)(random)
                                 : kind == 1 ? std::uniform_real_distribution<double>(0, 1e4)(random)
                                 : kind == 2 ? std::ldexp(static_cast<double>(random() % 100000), -7 - i % 20)
                                             : std::uniform_real_distribution<double>(0, 1e10)(random);
        values.push_back(i % 2 ? -magnitude : magnitude);
    }
    int differences = 0;
    for (const double value : values) {
        // Counts each difference but prints just the first four, so a broken shortcut does not
        // flood the log.
        if (FormatXmlNumber(value) != general(value) && ++differences < 5) {
            ADD_FAILURE() << std::setprecision(17) << value << ": " << FormatXmlNumber(value).toStdString()
                          << " against " << general(value).toStdString();
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(FormatXmlNumberTest, SixDecimalsWithoutTrailingZerosWhateverTheLocale) {
    // A value that rounds to zero keeps its sign, so -1e-7 becomes -0. Zeros before the point are
    // not trailing zeros: 100 stays 100.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"}, {3, "3"},          {2.50, "2.5"},  {100.0, "100"},     {1e-9, "0"},
        {1e-7, "0"},    {-1e-7, "-0"},     {-2.25, "-2.25"}, {0.1234567, "0.123457"}, {1e15, "1000000000000000"},
    };
    // A machine whose locale writes decimal commas must still get points.
    const QLocale saved;
    // Qt and the C library each have a locale of their own, and a conversion could follow either,
    // so both are switched.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Gives null where that locale is not installed; the cases then still run under Qt's German
    // one, and the failure text tells which it was.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const Case& c : cases) {
        EXPECT_EQ(FormatXmlNumber(c.value), c.text) << c.value << (german ? " (de_DE)" : "");
    }
    // Expectations do not leave the function, so both locales are reset even after a failure and
    // later tests find points again.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
}

TEST(FormatXmlDateTest, WritesMillisecondsWithoutZone) {
    EXPECT_EQ(FormatXmlDate(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 250)), "2024-03-05T14:07:09.250");
    // Day number 0 is 30 December 1899.
    EXPECT_EQ(FormatXmlDate(0), "1899-12-30T00:00:00.000");
    // A time is a fraction of a day and rarely exact, so the last millisecond must not be rounded
    // into the next day.
    EXPECT_EQ(FormatXmlDate(EncodeDate(2024, 7, 1) + EncodeTime(23, 59, 59, 999)), "2024-07-01T23:59:59.999");
}

// Text in exactly the stored form, with a blank and three decimals, is rewritten directly.
// Anything else is refused, including a day or hour that does not exist: 2024 has a 29 February,
// 2023 does not.
TEST(FormatXmlDateTest, StoredTextTakesTheSameFormOrIsLeftToTheDayNumber) {
    struct Case {
        const char* stored;
        const char* text;  // null: not taken
    } cases[] = {
        {"2024-03-05 14:07:09.250", "2024-03-05T14:07:09.250"},
        {"2024-02-29 23:59:59.999", "2024-02-29T23:59:59.999"},
        {"2023-02-29 10:00:00.000", nullptr},  // no such day
        {"2024-03-05 24:00:00.000", nullptr},
        {"2024-03-05 14:07:09", nullptr},  // written by other hands: parsed as before
        {"2024-03-05T14:07:09.250", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // The x shows that the date is appended to what is there, and that a refused text leaves
        // the output unchanged.
        QByteArray out = "x";
        const bool taken = AppendStoredXmlDate(out, QString::fromLatin1(c.stored));
        EXPECT_EQ(taken, c.text != nullptr) << c.stored;
        EXPECT_EQ(out, c.text ? QByteArray("x") + c.text : QByteArray("x")) << c.stored;
        // The way through the day number agrees wherever the text is taken.
        if (c.text) {
            TDateTime value = 0;
            ASSERT_TRUE(DateTimeFromDatabase(QVariant(QString::fromLatin1(c.stored)), value));
            EXPECT_EQ(FormatXmlDate(value), c.text);
        }
    }
}

TEST(EscapeXmlTextTest, EscapesByCodePoint) {
    // Line ends and tabs become character references because a parser would otherwise turn CR LF
    // into a single LF. Characters outside ASCII are written as references too.
    struct Case {
        QString text;
        const char* escaped;
    } cases[] = {
        {"a<b & c", "a&#60;b &#38; c"},
        {"line\r\nnext\ttab", "line&#13;&#10;next&#9;tab"},
        {"\"quoted\" 'x' >", "&#34;quoted&#34; &#39;x&#39; &#62;"},
        {QString::fromUtf8("Température 5 °C"), "Temp&#233;rature 5 &#176;C"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "&#128512;"},  // one code point, not two surrogates
        // Characters XML cannot carry at all would make the document unreadable.
        {QString(QChar(0x01)) + QChar(0xD800) + QChar(0xFFFF), "&#65533;&#65533;&#65533;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeXmlText(c.text), c.escaped) << c.text.toStdString();
    }
}

TEST(XmlElementNameTest, KeepsValidNamesAndMendsOthers) {
    // Each character not allowed in a name becomes one underscore, so COUNT(*) ends in three. A
    // name that cannot begin as it does gets another in front: 2nd becomes _2nd, and a single
    // blank becomes two underscores. The colon is replaced because it would read as a namespace
    // prefix.
    struct Case {
        QString field;
        QString element;
    } cases[] = {
        {"TIMEOFMEASUREMENT", "TIMEOFMEASUREMENT"},
        {"tag_value-2.x", "tag_value-2.x"},
        {QString::fromUtf8("Température"), QString::fromUtf8("Température")},
        {"COUNT(*)", "COUNT___"},
        {"max value", "max_value"},
        {" ", "__"},
        {"", "_"},
        {"2nd", "_2nd"},
        {"ns:name", "ns_name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlElementName(c.field), c.element) << c.field.toStdString();
    }
}

TEST(ReportColumnNameTest, FoldedNamesGetTheirSpellingBack) {
    // PostgreSQL folds unquoted names to lower case, so their spelling is looked up in the SQL. An
    // alias wins over a plain column of the same name, and TAGIDX is not taken for tagid. Under
    // SELECT * there is no spelling to find, and the name is put in capitals. Quoted aliases and
    // SQLite's names stay as returned.
    struct Case {
        int dialect;
        const char* sql;
        const char* returned;
        const char* shown;
    } cases[] = {
        {kDialectPostgreSQL, "SELECT TagId, t.Value AS Reading FROM TAGS t", "tagid", "TagId"},
        {kDialectPostgreSQL, "SELECT t.reading, Value AS Reading FROM TAGS t", "reading", "Reading"},
        {kDialectPostgreSQL, "SELECT * FROM TAGS", "tagname", "TAGNAME"},
        {kDialectPostgreSQL, "SELECT TAGIDX, tagId FROM TAGS", "tagid", "tagId"},
        {kDialectPostgreSQL, "SELECT TAGID AS \"tagid\" FROM TAGS", "tagid", "tagid"},
        {kDialectPostgreSQL, "SELECT MAX(V) AS \"max value\"", "max value", "max value"},
        {kDialectPostgreSQL, "SELECT X AS \"Mixed\"", "Mixed", "Mixed"},
        {kDialectSQLite, "SELECT tagid FROM TAGS", "tagid", "tagid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportColumnName(c.dialect, c.sql, c.returned), c.shown) << c.sql;
    }
}

}  // namespace
