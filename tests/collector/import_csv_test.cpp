/*
 * Feeds lines held in memory to the two text parsers and checks the records, the batch flag and
 * the failure text that come back. Records and Columns fix the station data, so a test supplies
 * only lines. In record-line files each line stands alone and bad ones are passed over. Column
 * files take names, units and tags from their first three lines, so a bad heading refuses the
 * whole file, while a fault met later keeps what was read before it.
 */
#include <gtest/gtest.h>

#include "collector/core/csv_import.h"

namespace {

// A fixed import time, so that records which take it in place of a logged time can be compared
// exactly.
const TDateTime kCsvImportTime = EncodeDate(2024, 3, 1) + EncodeTime(8, 0, 0, 0);

// Serial number, station name and root location 12 are passed through to every record, where the
// tests look for them again.
TImportOutcome Records(const QStringList& lines) {
    return ParseRecordLineFile(lines, QStringLiteral("SN7"), QStringLiteral("North"), 12, kCsvImportTime);
}

// Takes no import time, since each row of a column file brings its own date and time.
TImportOutcome Columns(const QStringList& lines) {
    return ParseColumnFile(lines, QStringLiteral("SN7"), QStringLiteral("North"), 12);
}

}  // namespace

// The mark after "*" decides the status and is not part of the value: "12.5*T" gives 12.5 with
// 0x10, a bare "*" gives 2, and "*A" gives 0 like no mark at all. A field that is no number still
// makes a record, with value 0.
TEST(RecordLineImport, StatusMarksOfValues) {
    const struct {
        const char* field;
        double value;
        int status;
    } cases[] = {{"12.5*T", 12.5, 0x10}, {"7*A", 7, 0}, {"3*", 3, 2}, {"4", 4, 0}, {"x", 0, 0}};
    for (const auto& c : cases) {
        const TImportOutcome outcome = Records({QStringLiteral("D;240115103000.250;5;") + c.field});
        ASSERT_EQ(outcome.Batch.size(), 1u) << c.field;
        EXPECT_DOUBLE_EQ(outcome.Batch[0]->Value, c.value) << c.field;
        EXPECT_EQ(outcome.Batch[0]->Status, c.status) << c.field;
    }
}

// The lines give 1 + 3 + 2 = 6 records. A channel missing from the current table uses its number
// as name and has no unit; that is why channel 1 is "1" before the first L line, "Water level"
// after it, and "1" again once the second L line lists only channel 2.
TEST(RecordLineImport, ChannelTableNamesValuesAndIsReplacedByTheNextLLine) {
    const TImportOutcome outcome = Records({
        "D;240115103000.000;1;1.5",          // before any L line
        "L;1;Water level;m;2;Flow;l/s",      //
        "D;240115103100.000;1;2.5;2;3;9;4",  // channel 9 is not in the table
        "L;2;Pressure;bar",                  // replaces the whole table
        "D;240115103200.000;1;5;2;6",        //
        "D;garbage;1;5",                     // no time: no records
    });
    ASSERT_EQ(outcome.Batch.size(), 6u);
    const struct {
        const char* tag;
        const char* name;
        const char* unit;
        double value;
        int minute;
    } expected[] = {{"1", "1", "", 1.5, 30},     {"1", "Water level", "m", 2.5, 31},
                    {"2", "Flow", "l/s", 3, 31}, {"9", "9", "", 4, 31},
                    {"1", "1", "", 5, 32},       {"2", "Pressure", "bar", 6, 32}};
    for (int i = 0; i < 6; ++i) {
        const TPointRecord& r = *outcome.Batch[i];
        EXPECT_EQ(r.Tag, expected[i].tag) << i;
        EXPECT_EQ(r.Name, expected[i].name) << i;
        EXPECT_EQ(r.Unit, expected[i].unit) << i;
        EXPECT_EQ(r.Parameter, expected[i].unit) << i;
        EXPECT_DOUBLE_EQ(r.Value, expected[i].value) << i;
        // The minute tells which line a record came from: 240115103100 reads as 15 January 2024,
        // 10:31.
        EXPECT_DOUBLE_EQ(r.Time, EncodeDate(2024, 1, 15) + EncodeTime(10, expected[i].minute, 0)) << i;
        EXPECT_EQ(r.RootLocation, 12) << i;
        EXPECT_EQ(r.SerialNumber, "SN7") << i;
        EXPECT_EQ(r.StationName, "North") << i;
    }
}

TEST(RecordLineImport, InformationLinesCarryTheCurrentTime) {
    const TImportOutcome outcome = Records({"I;Logger model QX-200;fw 2.1;hw 3;12 V", "I;QX200;a;b;c",
                                            "D;240115103000.000;1;1", "I;M;a;b;c", "I;too;few;fields"});
    ASSERT_EQ(outcome.Batch.size(), 4u);
    EXPECT_EQ(outcome.Batch[0]->Tag, "RTUINFO");
    EXPECT_EQ(outcome.Batch[0]->Name, "QX-200, fw 2.1, hw 3, 12 V");
    EXPECT_TRUE(outcome.Batch[0]->Parameter.isEmpty());
    EXPECT_TRUE(outcome.Batch[0]->Unit.isEmpty());
    EXPECT_DOUBLE_EQ(outcome.Batch[0]->Time, kCsvImportTime);
    EXPECT_EQ(outcome.Batch[1]->Name, "QX200, a, b, c");
    // After a D line the information carries that line's time.
    EXPECT_DOUBLE_EQ(outcome.Batch[3]->Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0));
}

// HasBatch tells a file with readable lines from one without. Lines of one or two characters do
// not count, but a longer line of unknown kind does.
TEST(RecordLineImport, ShortLinesOnlyGiveNoBatch) {
    EXPECT_FALSE(Records({"D", "ab"}).HasBatch);
    EXPECT_TRUE(Records({"X;unknown;kind"}).HasBatch);
}

// The separator decides how a comma reads. In a ";" file it is the decimal sign and a point before
// it groups thousands, so "1.234,5" is 1234.5. In a "," file the point is the decimal sign, and
// the quoted "12,5" gives 12.
TEST(ColumnFileImport, DecimalFormsWithBothSeparators) {
    const struct {
        const char* separator;
        const char* field;
        double value;
    } cases[] = {
        {";", "1.234,5", 1234.5},
        {";", "12,5", 12.5},
        {";", "12.5", 12.5},  // a point alone is a decimal
                              // point
        {";", "-0.25", -0.25},
        {";", "7", 7},
        {",", "1234.5", 1234.5},
        {",", "\"12,5\"", 12},
    };
    for (const auto& c : cases) {
        const QString s = QString::fromLatin1(c.separator);
        // Four lines are the least a column file needs: names, units, tags and one row. The units
        // line holds no date format, so the row uses the default one.
        const QStringList lines = {"Date" + s + "Time" + s + "Level", s + s + "m", s + s + "LVL",
                                   "2024/01/15" + s + "10:30:00" + s + c.field};
        const TImportOutcome outcome = Columns(lines);
        ASSERT_EQ(outcome.Batch.size(), 1u) << c.separator << c.field;
        EXPECT_DOUBLE_EQ(outcome.Batch[0]->Value, c.value) << c.separator << c.field;
    }
}

// The first row gives two records, the second one because its level is empty, and the other three
// none: 3 in all. Skipped rows do not make the outcome a failure.
TEST(ColumnFileImport, ColumnsBecomeTaggedRecordsAndBadRowsAreSkipped) {
    const TImportOutcome outcome = Columns({
        "Date;Time;Water level;Flow",
        "DD.MM.YYYY;hh:nn:ss;m;l/s",  // the date format from line 2
        "Date;Time;LVL;FLW", "15.01.2024;10:30:00;1,5;2",
        "15.01.2024;10:31:00;;3",     // empty value: no record for that column
        "15.01.2024;10:32:00;4;5;6",  // one field too many
        "15.01.2024;10:33:00;7",      // one too few
        "2024/01/15;10:34:00;8;9",    // the date does not read in the file's format
    });
    ASSERT_FALSE(outcome.Failed());
    ASSERT_EQ(outcome.Batch.size(), 3u);
    const TPointRecord& level = *outcome.Batch[0];
    EXPECT_EQ(level.Tag, "LVL");
    EXPECT_EQ(level.Name, "Water level");
    EXPECT_EQ(level.Unit, "m");
    EXPECT_EQ(level.Parameter, "m");
    EXPECT_DOUBLE_EQ(level.Value, 1.5);
    EXPECT_EQ(level.Status, 0);
    EXPECT_EQ(level.RootLocation, 12);
    EXPECT_DOUBLE_EQ(level.Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0));
    // The third record is the flow of 10:31, which shows that an empty first column does not shift
    // the later ones.
    EXPECT_EQ(outcome.Batch[2]->Tag, "FLW");
    EXPECT_DOUBLE_EQ(outcome.Batch[2]->Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 31, 0));
}

// "unit" in the date column is no date format, so dates read as year/month/day.
TEST(ColumnFileImport, DefaultDateFormatWhenLineTwoHoldsNone) {
    const TImportOutcome outcome =
        Columns({"Date,Time,Level", "unit,,m", "x,y,LVL", "2024/01/15,10:30:00,3"});
    ASSERT_EQ(outcome.Batch.size(), 1u);
    EXPECT_DOUBLE_EQ(outcome.Batch[0]->Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0));
}

TEST(ColumnFileImport, RefusedFilesLeaveNoBatchAndSayWhy) {
    // The default date "2024/01/15" has ten characters, so the separator is expected as the
    // eleventh. The last entry puts ten characters that are no format where the format belongs,
    // which refuses the file instead of falling back to the default.
    const QList<QStringList> refused = {
        {"Date;Time;L", ";;m", ";;LVL"},                         // three lines
        {"Date;Time;L", ";;m", ";;LVL", "2024/01/15"},           // fourth line too short
        {"Date;Time;L", ";;m", ";;LVL", "2024/01/15 10:00:00"},  // no separator at the 11th character
        {"Date;Time;L", "qqqqqqqqqq;x;m", ";;LVL", "2024/01/15;10:00:00;1"},  // no date format
    };
    for (const QStringList& lines : refused) {
        const TImportOutcome outcome = Columns(lines);
        EXPECT_FALSE(outcome.HasBatch) << lines.join('|').toStdString();
        EXPECT_TRUE(outcome.Failed()) << lines.join('|').toStdString();
    }
}

// The heading names four columns but the units line has only three. Column 3 of the first row is
// stored as TA, column 4 stops the reading, and the second row is never reached. The outcome then
// has both a batch and a failure, so a caller must look at both.
TEST(ColumnFileImport, TooFewUnitColumnsEndTheReadingWithAFailure) {
    const TImportOutcome outcome =
        Columns({"Date;Time;A;B", ";;m", ";;TA;TB", "2024/01/15;10:00:00;1;2", "2024/01/15;10:01:00;3;4"});
    ASSERT_TRUE(outcome.HasBatch);
    EXPECT_TRUE(outcome.Failed());
    EXPECT_TRUE(
        outcome.Failure.contains("\"2024/01/15;10:00:00;1;2\": column 4 has no entry in the units line"))
        << outcome.Failure.toStdString();
    // The first column of the first row was read before the fault.
    ASSERT_EQ(outcome.Batch.size(), 1u);
    EXPECT_EQ(outcome.Batch[0]->Tag, "TA");
}
