// A logger's SMS text as point records.
#include <gtest/gtest.h>

#include "collector/transports/serial/sms_import.h"
#include "tests/collector/serial/time_zone.h"

namespace {

// Five days after the times in most of the messages, so the station mark, which carries the
// current time, cannot be confused with a measured value.
const TDateTime kNow = EncodeDate(2024, 3, 20) + EncodeTime(8, 30, 0);

// Compares times as text to the second, so tiny rounding differences in the floating-point
// TDateTime do not matter.
QString TimeText(TDateTime time) {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), time);
}

// "tag@time=value" per record after the station's sign of life.
QStringList Values(const TSmsImport& import) {
    QStringList values;
    // Record 0 is the station mark without a tag, so the values begin at 1.
    for (size_t i = 1; i < import.Records.size(); ++i) {
        const TPointRecord& r = *import.Records[i];
        values << QStringLiteral("%1@%2=%3").arg(r.Tag, TimeText(r.Time)).arg(r.Value);
    }
    return values;
}

TEST(SmsImport, MessageGivesStationMarkAndOneSeriesPerTagLine) {
    qorv::testing::ScopedTimeZone berlin;
    TSmsImport import;
    QString error;
    // The header is station, start as ddmmyyhhnn and interval in minutes: 1503241200 with I015
    // puts the third value of T at 12:30. CR, LF and both together all end a line. Q has no values
    // and gives no record, leaving 1 + 3 + 2 = 6.
    ASSERT_TRUE(BuildSmsImport(QStringLiteral("S1 1503241200 I015\rT 12.5 12.7 13.1\r\nP 7 8\nQ\r"), kNow,
                               import, error));
    EXPECT_EQ(import.Station, QStringLiteral("S1"));
    ASSERT_EQ(import.Records.size(), 6u);
    const TPointRecord& mark = *import.Records[0];
    EXPECT_EQ(mark.SerialNumber, QStringLiteral("S1"));
    EXPECT_TRUE(mark.Tag.isEmpty());
    EXPECT_EQ(TimeText(mark.Time), TimeText(kNow));
    EXPECT_EQ(Values(import), (QStringList{"T@2024-03-15 12:00:00=12.5", "T@2024-03-15 12:15:00=12.7",
                                           "T@2024-03-15 12:30:00=13.1", "P@2024-03-15 12:00:00=7",
                                           "P@2024-03-15 12:15:00=8"}));
    const TPointRecord& first = *import.Records[1];
    EXPECT_EQ(first.SerialNumber, QStringLiteral("S1"));
    EXPECT_EQ(first.Unit, QStringLiteral("T"));
    EXPECT_EQ(first.Name, QStringLiteral("T"));
    EXPECT_EQ(first.Parameter, QStringLiteral("T"));
}

TEST(SmsImport, TimesAreTakenAsWrittenAcrossTheSpringGap) {
    // In Berlin 2024-03-31 02:00 to 03:00 does not exist; the logger's clock is not local time.
    qorv::testing::ScopedTimeZone berlin;
    TSmsImport import;
    QString error;
    // 01:45 plus 30 and 60 minutes gives 02:15 and 02:45. Going through local time would shift
    // both, as they fall into the missing hour.
    ASSERT_TRUE(BuildSmsImport(QStringLiteral("S1 3103240145 I030\rT 1 2 3"), kNow, import, error));
    EXPECT_EQ(Values(import), (QStringList{"T@2024-03-31 01:45:00=1", "T@2024-03-31 02:15:00=2",
                                           "T@2024-03-31 02:45:00=3"}));
}

TEST(SmsImport, HeaderFieldsAreReadAsTheLoggersWriteThem) {
    const struct {
        const char* text;
        QStringList values;
    } cases[] = {
        // The interval field's first character is always dropped, digit or not.
        {"S1 1503241200 120\rT 1 2", {"T@2024-03-15 12:00:00=1", "T@2024-03-15 12:20:00=2"}},
        // Blanks in a row separate once; a field in quotes keeps its blanks.
        {"S1   1503241200  I060 extra\r  T   1  2 ", {"T@2024-03-15 12:00:00=1", "T@2024-03-15 13:00:00=2"}},
        {"S1 1503241200 I015\r\"T 2\" 5", {"T 2@2024-03-15 12:00:00=5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TSmsImport import;
        QString error;
        ASSERT_TRUE(BuildSmsImport(QString::fromLatin1(c.text), kNow, import, error));
        EXPECT_EQ(Values(import), c.values);
    }
}

TEST(SmsImport, MessagesWithoutStationOrTimeGiveNoRecords) {
    for (const char* text : {"", "\r\n", "S1 1503241200\rT 1 2", "hello\rT 1"}) {
        SCOPED_TRACE(text);
        TSmsImport import;
        QString error;
        // Such a text is no error: the result is true, with no records and not even a station
        // mark.
        EXPECT_TRUE(BuildSmsImport(QString::fromLatin1(text), kNow, import, error));
        EXPECT_TRUE(import.Records.empty());
    }
}

TEST(SmsImport, ImpossibleStartTimeFailsTheMessage) {
    // In turn day 32, month 13, hour 24, minute 60 and no digits at all. Unlike a missing field,
    // an impossible one fails the whole message, and the error quotes it.
    for (const char* start : {"3203241200", "1513241200", "1503242400", "1503241260", "abcdefghij"}) {
        SCOPED_TRACE(start);
        TSmsImport import;
        QString error;
        EXPECT_FALSE(BuildSmsImport(QStringLiteral("S1 %1 I015\rT 1").arg(QLatin1String(start)), kNow, import,
                                    error));
        EXPECT_TRUE(import.Records.empty());
        EXPECT_TRUE(error.contains(QLatin1String(start))) << error.toStdString();
    }
}

TEST(SmsImport, SeparatorsFromTheAirStayInsideTheirField) {
    TSmsImport import;
    QString error;
    ASSERT_TRUE(BuildSmsImport(QStringLiteral("\"S;1\" 1503241200 I015\r\"T;x\" 4"), kNow, import, error));
    ASSERT_EQ(import.Records.size(), 2u);
    // Written out and parsed again, because the text form separates its fields with semicolons.
    // One left inside the station or tag would push the later fields along, so it becomes a blank
    // and the value 4 is still found in its place.
    const TPointRecord record(import.Records[1]->ToText());
    EXPECT_EQ(record.SerialNumber, QStringLiteral("S 1"));
    EXPECT_EQ(record.Tag, QStringLiteral("T x"));
    EXPECT_EQ(record.Value, 4);
}

}  // namespace
