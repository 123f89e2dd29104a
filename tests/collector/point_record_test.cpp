/*
 * Checks the text line in which a point is kept on disk, the two time formats of the loggers, and
 * the rule by which a file counts as completely written. Points are written with ToText() and read
 * by the constructor that takes a line, so the tests run values through both and compare. Times
 * are TDateTime values counted in days, and 0 stands for a time that could not be read.
 */
#include <gtest/gtest.h>

#include "collector/core/file_status.h"
#include "collector/core/point_record.h"

namespace {

// Date and time of day are added as days and a fraction of a day; this holds for dates after the
// TDateTime epoch, like those used here.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

}  // namespace

TEST(PointRecord, WritesTheLineFormat) {
    TPointRecord r;
    r.SerialNumber = "12345678";
    r.Tag = "TEMP";
    r.Unit = "C";
    r.Time = At(2024, 1, 15, 10, 30, 0);
    r.Value = 21.5;
    r.Name = "Temperature";
    r.Parameter = "Temperature";
    r.RangeMinimum = 0;
    r.LowLimit = 0;
    r.HighLimit = 100;
    r.RangeMaximum = 100;
    r.StationName = "Station one";
    EXPECT_EQ(r.ToText(),
              "12345678;TEMP;C;24/01/15 10:30:00.000;21.500000;Temperature;Temperature;0.000000;0.000000;"
              "100.000000;100.000000;0;\"Station one\";0");
}

TEST(PointRecord, ReadsBackEveryField) {
    TPointRecord r;
    r.SerialNumber = "SN1";
    r.Tag = "T1";
    r.Unit = "mm";
    r.Time = At(2031, 12, 31, 23, 59, 58, 999);
    // More than six decimals, to show the rounding: -1234.5678906 is written as -1234.567891.
    r.Value = -1234.5678906;
    r.Name = "Rain";
    r.Parameter = "";
    r.RangeMinimum = -5.25;
    r.LowLimit = 1;
    r.HighLimit = 2;
    r.RangeMaximum = 3e6;
    r.Status = 0x12;
    r.StationName = "North; upper";
    r.RootLocation = 107;
    const TPointRecord back(r.ToText());
    EXPECT_EQ(back.SerialNumber, r.SerialNumber);
    EXPECT_EQ(back.Tag, r.Tag);
    EXPECT_EQ(back.Unit, r.Unit);
    // Half a millisecond in days, as the line keeps three decimals of the second.
    EXPECT_NEAR(back.Time, r.Time, 0.0005 / 86400);
    EXPECT_DOUBLE_EQ(back.Value, -1234.567891);  // six decimals
    EXPECT_EQ(back.Name, r.Name);
    EXPECT_EQ(back.Parameter, "");  // an empty parameter stays empty
    EXPECT_DOUBLE_EQ(back.RangeMinimum, -5.25);
    EXPECT_DOUBLE_EQ(back.LowLimit, 1);
    EXPECT_DOUBLE_EQ(back.HighLimit, 2);
    EXPECT_DOUBLE_EQ(back.RangeMaximum, 3e6);
    EXPECT_EQ(back.Status, 0x12);
    EXPECT_EQ(back.StationName, "North; upper");  // quoted, so ";" survives
    EXPECT_EQ(back.RootLocation, 107);
}

// The nine fields after the value may be missing. Name and parameter then take the tag, the
// station name takes the serial number, and the limits become 0 and 100.
TEST(PointRecord, FiveFieldsTakeTheDefaults) {
    const TPointRecord r(QStringLiteral("99;LEVEL;m;24/02/29 00:00:01;3.5"));
    EXPECT_EQ(r.Time, At(2024, 2, 29, 0, 0, 1));
    EXPECT_DOUBLE_EQ(r.Value, 3.5);
    EXPECT_EQ(r.Name, "LEVEL");
    EXPECT_EQ(r.Parameter, "LEVEL");
    EXPECT_DOUBLE_EQ(r.RangeMinimum, 0);
    EXPECT_DOUBLE_EQ(r.LowLimit, 0);
    EXPECT_DOUBLE_EQ(r.HighLimit, 100);
    EXPECT_DOUBLE_EQ(r.RangeMaximum, 100);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.StationName, "99");
    EXPECT_EQ(r.RootLocation, 0);

    const TPointRecord empty{QString()};
    EXPECT_EQ(empty.SerialNumber, "");
    // An empty text gives the current time, unlike a line whose time field is empty, which gives
    // 0.
    EXPECT_NEAR(empty.Time, Now(), 1.0 / 86400);
}

// A field that is present but empty differs from a missing one: the parameter stays empty and the
// high limit is 0, not 100. Only the name still falls back to the tag. Numbers are read up to the
// first unsuitable character, so "12.5kg" is 12.5 and "x" is 0.
TEST(PointRecord, EmptyNameTakesTheTagAndNumbersAreReadFromTheStart) {
    const TPointRecord r(QStringLiteral("1;TAG;u;24/01/01 00:00:00;12.5kg;;;x;7 m;;1e3;3 bits;\"\";-4x"));
    EXPECT_EQ(r.Name, "TAG");
    EXPECT_EQ(r.Parameter, "");
    EXPECT_DOUBLE_EQ(r.Value, 12.5);
    EXPECT_DOUBLE_EQ(r.RangeMinimum, 0);
    EXPECT_DOUBLE_EQ(r.LowLimit, 7);
    EXPECT_DOUBLE_EQ(r.HighLimit, 0);
    EXPECT_DOUBLE_EQ(r.RangeMaximum, 1000);
    EXPECT_EQ(r.Status, 3);
    EXPECT_EQ(r.StationName, "");
    EXPECT_EQ(r.RootLocation, -4);
}

TEST(PointRecord, EmptyOrUnreadableTimeIsZeroNotNow) {
    // No time, no date at all, month 13, and a date without an hour.
    for (const char* line :
         {"1;T;u;;5", "1;T;u;garbage;5", "1;T;u;24/13/01 10:00:00;5", "1;T;u;24/01/01;5"}) {
        EXPECT_EQ(TPointRecord(QString::fromUtf8(line)).Time, 0) << line;
    }
    // ...and stays 0 through the pending-points file, where a two-digit year would not.
    TPointRecord zero(QStringLiteral("1;T;u;;5"));
    EXPECT_EQ(TPointRecord(zero.ToText()).Time, 0);
}

// Serial number and tag are written without quotes, so ";" becomes a space there. The station name
// is quoted and keeps its ";", but inner quotes become apostrophes and the line feed a space.
TEST(PointRecord, TextsThatWouldBreakTheLineAreReplaced) {
    TPointRecord r;
    r.SerialNumber = "A;B";
    r.Tag = "T\"1";
    r.StationName = "say \"hi\";\nbye";
    r.Time = At(2024, 1, 1, 0, 0, 0);
    const QString line = r.ToText();
    EXPECT_FALSE(line.contains('\n'));
    const TPointRecord back(line);
    EXPECT_EQ(back.SerialNumber, "A B");
    EXPECT_EQ(back.Tag, "T'1");
    EXPECT_EQ(back.StationName, "say 'hi'; bye");
    // A semicolon left in the serial number would shift the later fields, and this one would no
    // longer read 100.
    EXPECT_DOUBLE_EQ(back.RangeMaximum, 100);
}

// The year is always taken as an offset from 2000, so 2024 gives 4024. Minutes and seconds may be
// missing but the hour may not, and decimals beyond the millisecond are cut: .2506 is 250 ms.
TEST(PointRecordTime, ParseLogTime) {
    const struct {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"24/01/15 10:30:05", At(2024, 1, 15, 10, 30, 5)},
        {"2024/01/15 10:30:05", At(4024, 1, 15, 10, 30, 5)},
        {"24/01/15 10:30:05.2506", At(2024, 1, 15, 10, 30, 5, 250)},
        {"24/01/15   7", At(2024, 1, 15, 7, 0, 0)},
        {"24/1/5 7:8", At(2024, 1, 5, 7, 8, 0)},
        {"23/02/29 10:00:00", 0},  // no 29 February in 2023
        {"24/02/30 10:00:00", 0},
        {"24/00/10 10:00:00", 0},
        {"24/01/15 24:00:00", 0},
        {"24/01/15 10:60:00", 0},
        {"24/01/15 10:30:60", 0},
        {"24/01/15 10:30:-1", 0},
        {"24/01 10:30:05", 0},
        {"24-01-15 10:30:05", 0},
        {"24/01/15", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        // 1e-9 of a day is about 0.09 ms, so a result that is one millisecond off fails.
        EXPECT_NEAR(ParseLogTime(QString::fromUtf8(c.text)), c.expected, 1e-9) << c.text;
    }
}

// The date alone is enough and the parts after it may be missing from the end. Fewer than six
// digits, or a month, day or hour that does not exist, give 0.
TEST(PointRecordTime, ParseCompactTime) {
    const struct {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"240115103000.250", At(2024, 1, 15, 10, 30, 0, 250)},
        {"240115103059", At(2024, 1, 15, 10, 30, 59)},
        {"2401151030", At(2024, 1, 15, 10, 30, 0)},
        {"240115", At(2024, 1, 15, 0, 0, 0)},
        {"240229235959.999", At(2024, 2, 29, 23, 59, 59, 999)},
        {"230229000000.000", 0},
        {"241301000000", 0},
        {"240115250000", 0},
        {"2401", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ParseCompactTime(QString::fromUtf8(c.text)), c.expected, 1e-9) << c.text;
    }
}

// A file is stable once its size has stayed the same for the given span, here 120 seconds: not yet
// after 60, but after 121. A new size restarts the count at that reading and clears Processed, so
// the file is handled again.
TEST(FileStatus, BecomesStableAndIsProcessedAgainAfterAChange) {
    const TDateTime t0 = At(2024, 1, 1, 12, 0, 0);
    const TDateTime second = 1.0 / 86400;
    TFileStatus status(100, 120, t0);
    EXPECT_TRUE(status.New);
    EXPECT_DOUBLE_EQ(status.StableSpan, 120 * second);

    status.Update(100, t0 + 60 * second);
    EXPECT_FALSE(status.New);
    EXPECT_FALSE(status.Stable);
    status.Update(100, t0 + 121 * second);
    EXPECT_TRUE(status.Stable);
    status.Processed = true;

    status.Update(150, t0 + 130 * second);  // grew after it was stable
    EXPECT_FALSE(status.Processed);
    EXPECT_TRUE(status.Stable);  // until the next unchanged reading
    EXPECT_EQ(status.Size, 150);
    EXPECT_DOUBLE_EQ(status.FirstSeen, t0 + 130 * second);
    // Only 10 seconds have passed since the size changed at 130, so the file is no longer stable.
    status.Update(150, t0 + 140 * second);
    EXPECT_FALSE(status.Stable);
}
