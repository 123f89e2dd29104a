// The level limits: raise, update, solve or nothing, for every kind, at the equality
// edges, for acknowledged alarms, and for several limits of one tag.
#include <gtest/gtest.h>

#include "alarmscanner/checks/alarm_checks.h"
#include "tests/alarmscanner/scanner_fixture.h"

namespace {

using qorv::testing::ScannerTest;

// What a single scanner pass is expected to send to the messenger.
enum Action { Nothing, Raise, Update, Solve };

// One recent value, the request its pass must cause, and whether the alarm column still holds the
// alarm's number afterwards instead of -1.
struct Step {
    double value;
    Action action;
    bool raisedAfter;
};

// One level limit with its flag bit, its database columns, the wording of its message and the
// values to walk through in order. The steps build on each other, because an update depends on the
// value reported before.
struct Kind {
    int flag;
    const char* alarmColumn;
    const char* limits;  // SQL assignments
    int messageType;     // 1 error, 2 warning
    const char* suffix;
    const char* limitText;
    const char* sign;
    std::vector<Step> steps;
};

// Limit 10 or 90, hysteresis 2.
const std::vector<Step> kLowSteps = {
    {10, Nothing, false},  // at the limit: not exceeded
    {9, Raise, true},     {8, Nothing, true},  // moved by less than the hysteresis
    {7, Update, true},                         // moved by exactly the hysteresis
    {11, Nothing, true},                       // between limit and band
    {12, Nothing, true},                       // at limit + hysteresis: not solved
    {12.5, Solve, false}, {12.5, Nothing, false},
};
// The mirror of the low steps: 91 raises, 92 moved by only 1, and 93 moved by 2 and updates. 89
// sends nothing although it moved by 4, as it is back inside the limit; 88 is exactly 90 - 2 and
// does not solve yet, 87.5 does. The repeated 87.5 shows that an alarm is solved once.
const std::vector<Step> kHighSteps = {
    {90, Nothing, false}, {91, Raise, true},   {92, Nothing, true}, {93, Update, true},
    {89, Nothing, true},  {88, Nothing, true}, {87.5, Solve, false}, {87.5, Nothing, false},
};

class LevelChecks : public ScannerTest {};

// Gives each kind its own tag and walks them one after the other through the same scanner. A
// kind's steps end with its alarm solved, so the tags already done add no requests to the counts
// of the next one.
TEST_P(LevelChecks, EachKindRaisesUpdatesAndSolvesAtItsEdges) {
    const Kind kinds[] = {
        {0x08, "LOLOALARM", "LOLOLIM=10", 1, "UNDERRUN", "Low-Low limit exceeded", " < ", kLowSteps},
        {0x10, "LOALARM", "LOLIM=10", 2, "UNDERRUN", "Low limit exceeded", " < ", kLowSteps},
        {0x20, "HIALARM", "HILIM=90", 2, "OVERRUN", "High limit exceeded", " > ", kHighSteps},
        {0x40, "HIHIALARM", "HIHILIM=90", 1, "OVERRUN", "High-High limit exceeded", " > ", kHighSteps},
    };
    int tagId = 1;
    for (const Kind& kind : kinds) {
        AddTag(tagId, 102, QStringLiteral("LT%1").arg(tagId), kind.flag, 2);
        SetTag(tagId, kind.limits);
        ++tagId;
    }
    Start();
    tagId = 1;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.alarmColumn);
        const QString code = QStringLiteral("LT%1").arg(tagId);
        int number = -1;
        for (const Step& step : kind.steps) {
            SCOPED_TRACE(step.value);
            SetRecent(tagId, step.value);
            // Cleared before each pass, so the counts below belong to this step alone.
            messenger->ClearRequests();
            Pass();
            EXPECT_EQ(Raises().size(), step.action == Raise ? 1 : 0);
            EXPECT_EQ(Updates().size(), step.action == Update ? 1 : 0);
            EXPECT_EQ(Solves().size(), step.action == Solve ? 1 : 0);
            // EXPECT_EQ does not stop the test, so the size is checked again before First is read.
            if (step.action == Raise && Raises().size() == 1) {
                const auto raise = Raises().first();
                EXPECT_EQ(raise.IntValue("type"), kind.messageType);
                EXPECT_EQ(raise.IntValue("category"), 1);
                EXPECT_EQ(raise.Value("origincode"), "LM/qorvLumetraxAlarm/PLANT/AREA1/" + code + "/" + kind.suffix);
                const QString limit = kind.flag <= 0x10 ? "10.0" : "90.0";
                // For the first kind at 9 this gives "Tag LT1 (Area one): Low-Low limit exceeded
                // 9.0 < 10.0 Bar".
                EXPECT_EQ(raise.Value("eventtext"), QStringLiteral("Tag %1 (Area one): %2 %3%4%5 Bar")
                                                        .arg(code, kind.limitText, QString::number(step.value, 'f', 1),
                                                             kind.sign, limit));
                // The number stored by the raise is what later updates and the solve must carry.
                number = TagColumn(tagId, kind.alarmColumn);
                EXPECT_GE(number, 0);
            }
            if (step.action == Update && Updates().size() == 1) {
                EXPECT_EQ(Updates().first().IntValue("sequencenumber"), number);
            }
            if (step.action == Solve && Solves().size() == 1) {
                EXPECT_EQ(Solves().first().IntValue("sequencenumber"), number);
            }
            EXPECT_EQ(TagColumn(tagId, kind.alarmColumn), step.raisedAfter ? number : -1);
        }
        EXPECT_EQ(scanner->FailedPasses(), 0) << qPrintable(scanner->ErrorText());
        ++tagId;
    }
}

TEST_P(LevelChecks, AnAcknowledgedAlarmIsUpdatedAndSolvedUnderItsNumber) {
    AddTag(1, 102, "PT1", 0x20, 1);
    SetTag(1, "HILIM=50");
    Start();
    SetRecent(1, 55);
    Pass();
    const int number = TagColumn(1, "HIALARM");
    ASSERT_GE(number, 1);
    // Acknowledging negates the stored number, while the requests must go on using the positive
    // one.
    SetTag(1, QStringLiteral("HIALARM=%1").arg(-number));  // a user acknowledged it

    SetRecent(1, 60);
    Pass();
    ASSERT_EQ(Updates().size(), 1);
    EXPECT_EQ(Updates().first().IntValue("sequencenumber"), number);
    EXPECT_EQ(Raises().size(), 1);
    EXPECT_EQ(TagColumn(1, "HIALARM"), -number);  // an update writes nothing

    // 40 lies below 50 - 1, so the acknowledged alarm is solved and its column returns to -1.
    SetRecent(1, 40);
    Pass();
    ASSERT_EQ(Solves().size(), 1);
    EXPECT_EQ(Solves().first().IntValue("sequencenumber"), number);
    EXPECT_EQ(TagColumn(1, "HIALARM"), -1);
}

TEST_P(LevelChecks, EachLimitRemembersItsOwnReportedValue) {
    AddTag(1, 102, "PT1", 0x08 | 0x10, 2);
    SetTag(1, "LOLOLIM=10, LOLIM=20");
    Start();
    // 5 is below both limits, 10 and 20, so one pass raises two alarms for the same tag.
    SetRecent(1, 5);
    Pass();
    ASSERT_EQ(Raises().size(), 2);
    // Both limits saw the value move by 3: both follow it, not only the first checked.
    messenger->ClearRequests();
    SetRecent(1, 2);
    Pass();
    EXPECT_EQ(Updates().size(), 2);
    // Low-low solves; low keeps its own reported value (updated once more here, moved by 11).
    messenger->ClearRequests();
    // 13 is above 10 + 2 and solves low-low, but still below 20, so low stays raised.
    SetRecent(1, 13);
    Pass();
    EXPECT_EQ(Solves().size(), 1);
    EXPECT_EQ(Updates().size(), 1);
    EXPECT_EQ(TagColumn(1, "LOLOALARM"), -1);
    // The key is the tag and a number for the limit, here -2 for low-low and -1 for low. Solving
    // drops the entry of its limit; the other one holds the value last reported.
    EXPECT_EQ(scanner->Checks().ReportedValues.count({1, -2}), 0u);
    ASSERT_EQ(scanner->Checks().ReportedValues.count({1, -1}), 1u);
    EXPECT_EQ(scanner->Checks().ReportedValues.at({1, -1}), 13);
}

TEST_P(LevelChecks, ARefusedRaiseLeavesNoNumberAndIsTriedAgain) {
    AddTag(1, 102, "PT1", 0x20, 1);
    SetTag(1, "HILIM=50");
    Start();
    messenger->SetAnswer(qorv::testing::TestMessenger::Answer::Refuse);
    SetRecent(1, 55);
    Pass();
    EXPECT_EQ(TagColumn(1, "HIALARM"), -1);
    EXPECT_EQ(scanner->StatusDisplay().Count(), 1);  // shown although the raise failed
    messenger->SetAnswer(qorv::testing::TestMessenger::Answer::Accept);
    // The value has not changed, so this second raise comes from the missing number alone. The
    // requests were not cleared, and the refused one counts too, which makes two.
    Pass();
    EXPECT_EQ(Raises().size(), 2);
    EXPECT_GE(TagColumn(1, "HIALARM"), 1);
}

TEST_P(LevelChecks, ZeroHysteresisMeansNoLevelChecks) {
    AddTag(1, 102, "PT1", 0x20, 0);
    SetTag(1, "HILIM=50");
    Start();
    // Far beyond the limit of 50, so only the hysteresis of 0 can keep the alarm away.
    SetRecent(1, 500);
    Pass();
    EXPECT_TRUE(Raises().isEmpty());
    EXPECT_EQ(TagColumn(1, "HIALARM"), -1);
}

TEST_P(LevelChecks, ADirectionIsComparedAfterItsWrap) {
    AddTag(1, 102, "DIR", 0x20, 1);
    SetTag(1, "TAGTYPE=6, MAXRANGE=720, HILIM=700, DECIMALS=0");
    Start();
    // -10 wraps to -10 + 720 = 710, which exceeds 700; compared as it stands it would raise
    // nothing.
    SetRecent(1, -10);
    Pass();
    ASSERT_EQ(Raises().size(), 1);
    EXPECT_TRUE(Raises().first().Value("eventtext").endsWith("High limit exceeded 710 > 700 Bar"))
        << qPrintable(Raises().first().Value("eventtext"));
}

// Location 103 stands for the deleted items here. The first half shows that a value beyond the
// limit causes neither a request nor a status line.
TEST_P(LevelChecks, UnderDeletedItemsNothingIsRaisedButARaisedAlarmIsReset) {
    AddTag(1, 103, "PT1", 0x20, 1);
    SetTag(1, "HILIM=50");
    Start();
    SetRecent(1, 55);
    Pass();
    EXPECT_TRUE(Raises().isEmpty());
    EXPECT_EQ(scanner->StatusDisplay().Count(), 0);

    // Plants an alarm number as if it had been raised earlier. At 40, below 50 - 1, the column is
    // reset and the status display gets a solved line, but no solve request goes out.
    SetTag(1, "HIALARM=7");
    SetRecent(1, 40);
    Pass();
    EXPECT_TRUE(Solves().isEmpty());
    EXPECT_EQ(TagColumn(1, "HIALARM"), -1);
    ASSERT_EQ(scanner->StatusDisplay().Count(), 1);
    EXPECT_TRUE(scanner->StatusDisplay().Lines().first().endsWith("Tag PT1 (Old site): High limit exceeded (SOLVED)"));
}

// TEST_P only defines the tests; they run through this instantiation.
QORV_INSTANTIATE_DATABASE_TEST(LevelChecks);

}  // namespace
