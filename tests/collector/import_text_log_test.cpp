/*
 * Feeds lists of semicolon-separated log lines to ParseTextLog and checks the point records and
 * failure state that come back. Header lines starting with T, N, U and C describe columns by
 * position, and later D lines refer to those columns by channel number, so the order of lines
 * decides what is read. Once a header is taken, the batch opens with a station marker, which is
 * why tests with a header look for the first measured value at index 1. X lines carry sentences of
 * their own and need no header.
 */
#include <gtest/gtest.h>

#include "collector/core/text_log_import.h"

namespace {

// The 750 ms are there so that the marker's time, expected at 08:00:00 exactly, proves the
// fraction is dropped.
const TDateTime kLogImportTime = EncodeDate(2024, 3, 1) + EncodeTime(8, 0, 0, 750);

TImportOutcome Parse(const QStringList& lines) {
    return ParseTextLog(lines, QStringLiteral("SN42"), QStringLiteral("Well_3"), kLogImportTime);
}

// Matches the logs' year/month/day stamps: "24/01/15 10:30:05" is At(15, 10, 30, 5).
TDateTime At(int day, int hour, int minute, int second) {
    return EncodeDate(2024, 1, day) + EncodeTime(hour, minute, second);
}

// XOR of the characters between "$" and "*", as two upper-case hex digits. The body must be passed
// without either sign. For the XDR body used below the result is "1C", so "*00" is wrong for it,
// and its lower-case form "1c" really differs.
QString Checksum(const QString& body) {
    int sum = 0;
    for (const QChar c : body) {
        sum ^= c.unicode();
    }
    return QString::asprintf("%02X", sum);
}

// Channels 1 and 2, names, units and codes.
const QStringList kHeader = {"T;1;2", "N;Air temperature;Humidity", "U;C;%", "C;TEMP;HUM"};

}  // namespace

TEST(TextLogImport, ShortLinesOnlyGiveNoBatchAndAHeaderAloneGivesTheStationMarker) {
    EXPECT_FALSE(Parse({"ab", "", "T;"}).HasBatch);

    const TImportOutcome header = Parse(kHeader);
    ASSERT_TRUE(header.HasBatch);
    ASSERT_EQ(header.Batch.size(), 1u);
    const TPointRecord& marker = *header.Batch[0];
    EXPECT_EQ(marker.SerialNumber, "SN42");
    EXPECT_EQ(marker.StationName, "Well_3");
    EXPECT_TRUE(marker.Tag.isEmpty());
    EXPECT_EQ(marker.Value, 0);
    // The collector's own time, to the second.
    EXPECT_DOUBLE_EQ(marker.Time, EncodeDate(2024, 3, 1) + EncodeTime(8, 0, 0));
    EXPECT_FALSE(header.Failed());
}

TEST(TextLogImport, DataLinesTakeCodeUnitAndNameOfTheirColumn) {
    QStringList lines = kHeader;
    // Of the three triples, 1;21.5;0 and 2;55;4 give records and 7;1;0 is dropped. With the marker
    // and nothing from the second line, that makes the three records expected.
    lines << "D;24/01/15 10:30:05;1;21.5;0;2;55;4;7;1;0"  // channel 7 is not in the header
          << "D;24/01/15 10:31:00;2;56";                  // a triple without status
    const TImportOutcome outcome = Parse(lines);
    ASSERT_EQ(outcome.Batch.size(), 3u);
    const TPointRecord& temp = *outcome.Batch[1];
    EXPECT_EQ(temp.Tag, "TEMP");
    EXPECT_EQ(temp.Unit, "C");
    EXPECT_EQ(temp.Name, "Air temperature");
    EXPECT_EQ(temp.Parameter, "TEMP");
    EXPECT_DOUBLE_EQ(temp.Value, 21.5);
    EXPECT_DOUBLE_EQ(temp.Time, At(15, 10, 30, 5));
    EXPECT_EQ(temp.Status, 0);
    EXPECT_EQ(temp.StationName, "Well_3");
    const TPointRecord& hum = *outcome.Batch[2];
    EXPECT_EQ(hum.Tag, "HUM");
    EXPECT_EQ(hum.Status, 4);
    EXPECT_DOUBLE_EQ(hum.HighLimit, 100);  // no MAX line: the defaults
}

TEST(TextLogImport, DataBeforeTheHeaderAndASecondHeaderAreIgnored) {
    // The second header would name channels 3 and 4. Were it taken, the last line would yield
    // channel 3 instead of channel 1. With the code cells empty, the channel numbers serve as
    // tags.
    const TImportOutcome outcome =
        Parse({"D;24/01/15 10:00:00;1;1;0;2;2;0", "T;1;2", "N;A;B", "U;;", "C;;",
               "D;24/01/15 10:01:00;1;3;0;2;4;0", "T;3;4", "D;24/01/15 10:02:00;1;5;0;3;6;0"});
    QStringList tags;
    QList<double> values;
    for (const auto& record : outcome.Batch) {
        tags << record->Tag;
        values << record->Value;
    }
    // The marker, then channels 1 and 2 of the first data line after the header, then
    // channel 1 of the last line (channel 3 was named only by the ignored header).
    EXPECT_EQ(tags, QStringList({"", "1", "2", "1"}));
    EXPECT_EQ(values, QList<double>({0, 3, 4, 5}));
    EXPECT_EQ(outcome.Batch[1]->Name, "A");
}

TEST(TextLogImport, ARepeatedCodeTagsTheLaterColumnByItsChannel) {
    // Codes are compared without case, so "lvl" collides with "LVL". The first column keeps the
    // code and the second falls back to its channel number, which keeps the tags distinct.
    const TImportOutcome outcome =
        Parse({"T;1;2;3", "N;;;", "U;;;", "C;LVL;lvl;", "D;24/01/15 10:00:00;1;1;0;2;2;0;3;3;0"});
    ASSERT_EQ(outcome.Batch.size(), 4u);
    EXPECT_EQ(outcome.Batch[1]->Tag, "LVL");
    EXPECT_EQ(outcome.Batch[2]->Tag, "2");
    EXPECT_EQ(outcome.Batch[3]->Tag, "3");  // an empty code cell: the channel number
}

TEST(TextLogImport, BlockCounterGroupsLinesUnderTheTimeOfTheirFirstLine) {
    QStringList lines = {"T;1;9", "N;Level;Counter", "U;m;", "C;LVL;CENR"};
    // The fall from 3 back to 1 starts a new block, so the fourth line's minute, 3, becomes the
    // time of the last two records. The counter value is also the suffix of tag and name.
    const int counters[] = {1, 2, 3, 1, 2};
    for (int i = 0; i < 5; ++i) {
        // For i = 3 this gives "D;24/01/15 10:03:00;1;13;0;9;1;0": level 13 on channel 1, counter
        // 1 on channel 9.
        lines << QStringLiteral("D;24/01/15 10:0%1:00;1;%2;0;9;%3;0").arg(i).arg(i + 10).arg(counters[i]);
    }
    const TImportOutcome outcome = Parse(lines);
    ASSERT_EQ(outcome.Batch.size(), 6u);  // the marker and one level per line; no counter values
    const struct {
        const char* tag;
        const char* name;
        int minute;
    } expected[] = {{"LVL.1", "Level (01)", 0},
                    {"LVL.2", "Level (02)", 0},
                    {"LVL.3", "Level (03)", 0},
                    {"LVL.1", "Level (01)", 3},
                    {"LVL.2", "Level (02)", 3}};
    for (int i = 0; i < 5; ++i) {
        const TPointRecord& record = *outcome.Batch[i + 1];
        EXPECT_EQ(record.Tag, expected[i].tag) << i;
        EXPECT_EQ(record.Name, expected[i].name) << i;
        EXPECT_DOUBLE_EQ(record.Time, At(15, 10, expected[i].minute, 0)) << i;
        EXPECT_DOUBLE_EQ(record.Value, i + 10) << i;
    }
}

TEST(TextLogImport, XdrSentencesWithoutWrongOrRightChecksum) {
    // Two groups of type, value, unit and name. Their types differ only in case, and the
    // underscore in "NMEA.XDR._c" keeps the tags apart even where case is ignored.
    const QString body = QStringLiteral("IIXDR,C,21.5,C,AirTemp,c,3.2,V,Cell");
    struct Case {
        const char* name;
        QString sentence;
        int records;
    } cases[] = {
        {"none", "$" + body, 2},
        {"wrong", "$" + body + "*00", 0},
        {"right", "$" + body + "*" + Checksum(body), 2},
        {"right, lower case", "$" + body + "*" + Checksum(body).toLower(), 2},
        {"no dollar", body, 0},
        {"other kind", "$IIMTW,12.1,C", 0},
    };
    for (const Case& c : cases) {
        // There is no header here, hence no marker: the first transducer is at index 0, and a
        // refused sentence leaves a batch that exists but is empty.
        const TImportOutcome outcome = Parse({"X;24/01/15 10:30:05;" + c.sentence});
        ASSERT_TRUE(outcome.HasBatch) << c.name;
        ASSERT_EQ(static_cast<int>(outcome.Batch.size()), c.records) << c.name;
        if (c.records == 2) {
            EXPECT_EQ(outcome.Batch[0]->Tag, "NMEA.XDR.C") << c.name;
            EXPECT_EQ(outcome.Batch[0]->Name, "AirTemp") << c.name;
            EXPECT_EQ(outcome.Batch[0]->Unit, "C") << c.name;
            EXPECT_DOUBLE_EQ(outcome.Batch[0]->Value, 21.5) << c.name;
            EXPECT_EQ(outcome.Batch[1]->Tag, "NMEA.XDR._c") << c.name;
            EXPECT_EQ(outcome.Batch[1]->Name, "Cell") << c.name;  // without the checksum
            EXPECT_DOUBLE_EQ(outcome.Batch[1]->Time, At(15, 10, 30, 5)) << c.name;
        }
    }
}

TEST(TextLogImport, MemoryLineGivesMemoryUsedAtTheLastLineTime) {
    QStringList lines = kHeader;
    // The X line comes after the D line and has a later time, so the expected 11:00 shows that
    // sentences also move the time the memory record takes.
    lines << "D;24/01/15 10:30:00;1;20;0"
          << "X;24/01/15 11:00:00;$IIXDR,C,1,C,T"
          << "ULMMC_CURRENTBLOCK=4096";
    TImportOutcome outcome = Parse(lines);
    const TPointRecord& memory = *outcome.Batch.back();
    EXPECT_EQ(memory.Tag, "MemU");
    EXPECT_EQ(memory.Unit, "MB");
    EXPECT_EQ(memory.Name, "Memory Used");
    EXPECT_EQ(memory.Parameter, "Memory");
    // 4096 / 2048 = 2. By the same scale the count of 2 used below is about 0.00098 MB, just under
    // the limit.
    EXPECT_DOUBLE_EQ(memory.Value, 2);
    EXPECT_DOUBLE_EQ(memory.Time, At(15, 11, 0, 0));
    EXPECT_DOUBLE_EQ(memory.HighLimit, 2000);
    EXPECT_DOUBLE_EQ(memory.RangeMaximum, 2048);

    // No record: the last line's time does not read, or the count is below 0.001 MB.
    for (const QStringList& tail : {QStringList{"D;garbage;1;20;0", "ULMMC_CURRENTBLOCK=4096"},
                                    QStringList{"D;24/01/15 10:30:00;1;20;0", "ULMMC_CURRENTBLOCK=2"},
                                    QStringList{"ULMMC_CURRENTBLOCK=4096"}}) {
        // The header's marker guarantees a last record, so back() is valid even when the tail adds
        // nothing.
        outcome = Parse(kHeader + tail);
        EXPECT_NE(outcome.Batch.back()->Tag, "MemU") << tail.join('|').toStdString();
    }
    // Before the header the memory line is not read.
    outcome =
        Parse(QStringList{"ULMMC_CURRENTBLOCK=4096"} + kHeader + QStringList{"D;24/01/15 10:30:00;1;20;0"});
    EXPECT_NE(outcome.Batch.back()->Tag, "MemU");
}

TEST(TextLogImport, MinLineWithoutMaxSetsLowerBoundsOnly) {
    // MIN cells follow the header's column order: -40 belongs to channel 1, the empty cell to
    // channel 2. A bound sets both the range end and the limit on its side.
    const TImportOutcome outcome =
        Parse({"T;1;2", "N;A;B", "U;;", "C;;", "MIN;-40;", "D;24/01/15 10:00:00;1;5;0;2;6;0"});
    ASSERT_EQ(outcome.Batch.size(), 3u);
    EXPECT_DOUBLE_EQ(outcome.Batch[1]->RangeMinimum, -40);
    EXPECT_DOUBLE_EQ(outcome.Batch[1]->LowLimit, -40);
    EXPECT_DOUBLE_EQ(outcome.Batch[1]->HighLimit, 100);
    EXPECT_DOUBLE_EQ(outcome.Batch[1]->RangeMaximum, 100);
    EXPECT_DOUBLE_EQ(outcome.Batch[2]->RangeMinimum, 0);  // an empty cell is no bound
}

TEST(TextLogImport, ABoundThatIsNoNumberEndsTheReadingWithAFailure) {
    // The bad MAX cell belongs to channel 2 and only shows when that channel's value is read, so
    // the failure quotes the data line along with the cell's text. Channel 1 of that line is
    // already in the batch by then, with its maximum of 50, and the 10:01 line adds nothing.
    const TImportOutcome outcome =
        Parse({"T;1;2", "N;A;B", "U;;", "C;;", "MIN;0;0", "MAX;50;high", "D;24/01/15 10:00:00;1;5;0;2;6;0",
               "D;24/01/15 10:01:00;1;7;0;2;8;0"});
    ASSERT_TRUE(outcome.HasBatch);
    EXPECT_TRUE(outcome.Failed());
    EXPECT_TRUE(outcome.Failure.contains("\"D;24/01/15 10:00:00;1;5;0;2;6;0\""))
        << outcome.Failure.toStdString();
    EXPECT_TRUE(outcome.Failure.contains("high")) << outcome.Failure.toStdString();
    // What was read before the fault stays in the batch: the marker and channel 1.
    ASSERT_EQ(outcome.Batch.size(), 2u);
    EXPECT_DOUBLE_EQ(outcome.Batch[1]->RangeMaximum, 50);
}
