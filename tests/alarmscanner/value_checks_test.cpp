// Which value the limits see (newest, window average) and the time limit.
#include <gtest/gtest.h>

#include "alarmscanner/checks/alarm_checks.h"
#include "tests/alarmscanner/scanner_fixture.h"

namespace {

using qorv::testing::ScannerTest;

class ValueChecks : public ScannerTest {};

TEST_P(ValueChecks, TheWindowAveragesUpToTheNewestValueNotThePresentTime) {
    AddTag(1, 102, "PT1", 0x20, 1);
    SetTag(1, "HILIM=50, ALARMWINDOW=-2");
    const TDateTime newest = EncodeDate(2024, 3, 31) + EncodeTime(3, 30, 0);  // the window spans the change to summer time
    AddMeasurement(1, 1000, newest - 2);     // at the window's start: outside
    AddMeasurement(1, 40, newest - 1.5);
    AddMeasurement(1, 80, newest);           // the newest value: inside
    SetRecent(1, 80, newest);
    Start();
    Pass();
    ASSERT_EQ(Raises().size(), 1);
    EXPECT_TRUE(Raises().first().Value("eventtext").contains("60.0 > 50.0")) << qPrintable(Raises().first().Value("eventtext"));
}

TEST_P(ValueChecks, AnEmptyWindowFallsBackToTheNewestValue) {
    // Stored as a recent value only: no measurement lies in the window. Read as 0 it
    // would be a false low alarm.
    AddTag(1, 102, "PT1", 0x10, 1);
    SetTag(1, "LOLIM=10, ALARMWINDOW=1");
    SetRecent(1, 50);
    Start();
    Pass();
    EXPECT_TRUE(Raises().isEmpty());
    EXPECT_EQ(TagColumn(1, "LOALARM"), -1);
    EXPECT_EQ(scanner->FailedPasses(), 0) << qPrintable(scanner->ErrorText());
}

TEST_P(ValueChecks, ATagWithoutRecentValueIsNotCheckedAtAll) {
    AddTag(1, 102, "PT1", 0x01 | 0x10, 1);
    SetTag(1, "LOLIM=10, TIMELIM=0.001");
    Start();
    Pass();
    EXPECT_TRUE(Raises().isEmpty());
    EXPECT_EQ(TagColumn(1, "TIMEALARM"), -1);
    EXPECT_EQ(scanner->FailedPasses(), 0);
}

TEST_P(ValueChecks, ALateValueRaisesOneTimeoutThatAZeroLimitSolves) {
    AddTag(1, 102, "PT1", 0x01, 0);  // the time limit runs also without hysteresis
    SetTag(1, "TIMELIM=0.5");
    SetRecent(1, 5, Now() - 1);
    Start();
    Pass();
    ASSERT_EQ(Raises().size(), 1);
    const auto raise = Raises().first();
    EXPECT_EQ(raise.IntValue("type"), 1);
    EXPECT_EQ(raise.IntValue("category"), 2);
    EXPECT_EQ(raise.Value("origincode"), "LM/qorvLumetraxAlarm/PLANT/AREA1/PT1/TIMEOUT");
    EXPECT_EQ(raise.Value("eventtext"), "Tag PT1 not recorded in time! (Area one)");
    const int number = TagColumn(1, "TIMEALARM");
    EXPECT_GE(number, 1);

    messenger->ClearRequests();
    Pass();  // still late: time-outs have no update
    EXPECT_TRUE(Raises().isEmpty());
    EXPECT_TRUE(Updates().isEmpty());

    SetTag(1, "TIMELIM=0");
    Pass();
    ASSERT_EQ(Solves().size(), 1);
    EXPECT_EQ(Solves().first().IntValue("sequencenumber"), number);
    EXPECT_EQ(TagColumn(1, "TIMEALARM"), -1);
    EXPECT_TRUE(scanner->StatusDisplay().Lines().first().endsWith("Tag PT1 not recorded in time! (SOLVED) (Area one)"));
}

TEST_P(ValueChecks, TheTimeLimitCountsRealTimeAcrossTheChangeToSummerTime) {
    // 62 s after the clocks went from 02:00 to 03:00, a value from 01:59:02 is two
    // minutes old, not an hour: a 10-minute limit holds. A value 11 minutes old is late.
    const TDateTime now = EncodeDate(2026, 3, 29) + EncodeTime(3, 1, 2);
    const struct {
        TDateTime valueTime;
        bool late;
    } cases[] = {
        {EncodeDate(2026, 3, 29) + EncodeTime(1, 59, 2), false},
        {EncodeDate(2026, 3, 29) + EncodeTime(1, 50, 2), true},
    };
    AddTag(1, 102, "PT1", 0x01, 0);
    SetTag(1, "TIMELIM=0.0069445");  // 10 minutes
    Start();
    scanner->Checks().SetClock([now] { return now; });
    for (const auto& c : cases) {
        SetRecent(1, 5, c.valueTime);
        messenger->ClearRequests();
        Pass();
        EXPECT_EQ(Raises().size(), c.late ? 1 : 0) << FormatDateTime("hh:nn:ss", c.valueTime).toStdString();
    }
}

TEST_P(ValueChecks, LocationPathRunsFromTheTopAndStopsAtLoops) {
    AddLocation(104, 105, "A", "a");
    AddLocation(105, 104, "B", "b");
    AddLocation(106, 102, "", "No code");
    Start();
    ASSERT_TRUE(scanner->Database().OpenDatabase());
    QString path;
    QString name;
    EXPECT_TRUE(scanner->Checks().GetLocationPath(106, path, name));
    EXPECT_EQ(path, "PLANT/AREA1/No code");
    EXPECT_EQ(name, "No code");
    EXPECT_FALSE(scanner->Checks().GetLocationPath(103, path, name));
    EXPECT_EQ(path, "OLD");
    EXPECT_FALSE(scanner->Checks().GetLocationPath(104, path, name));
    EXPECT_TRUE(scanner->Checks().GetLocationPath(0, path, name));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(scanner->Checks().GetLocationPath(999, path, name));  // no such location
}

QORV_INSTANTIATE_DATABASE_TEST(ValueChecks);

}  // namespace
