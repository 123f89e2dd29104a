// The pass: retries and escalation of failed deliveries, time-outs, catch-up of a
// schedule that fell behind, the scheduler's own error, the activity log.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/ini_file.h"
#include "tests/reportscheduler/scheduler_fixture.h"

namespace {

using qorv::testing::Scalar;
using qorv::testing::SchedulerTest;

// Runs the scheduler's pass against a scripted delivery and a clock that the tests set by hand,
// once for each database the suite is instantiated with. A test writes report rows, sets the
// script and any ini values, calls Start, and then alternates clock moves with passes. Results are
// read back from the report row, the status list, the log file and the messenger's raised and
// solved errors. The DELIVERYERROR column ties these together: it holds the raised error's number
// until a success solves it, and -1 otherwise. Script, ini values and messenger must be in place
// before Start.
class SchedulingPass : public SchedulerTest {
protected:
    void SetUp() override {
        // Host 1 gets type 0, the type that the time-out test later gives host 2 to make its
        // report deliverable.
        SchedulerTest::SetUp();
        AddHost(1, 0, "/reports");
    }
    // Reads the file afresh on each call. A log that cannot be opened gives an empty list, just
    // like an empty one, and skipping empty parts keeps the final line break from counting as a
    // line.
    QStringList LogLines() {
        QFile log(files->LogFileName());
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList ErrorTexts() {
        QStringList texts;
        for (const auto& error : qorv::testing::Errors(*messenger)) {
            texts << error.Value("eventtext");
        }
        return texts;
    }
    // The numbers carried by the solve messages, to be compared with what DELIVERYERROR held while
    // the error was open.
    QList<int> SolvedNumbers() {
        QList<int> numbers;
        for (const auto& solve : qorv::testing::Solves(*messenger)) {
            numbers << solve.IntValue("sequencenumber");
        }
        return numbers;
    }
};

TEST_P(SchedulingPass, FailuresRetryEscalateAtTheFourthWaitFifteenMinutesAndASuccessSolves) {
    AddReport(1, 1, BaseTime() - 2 * kMinute, BaseTime() - kMinute);
    // Only four failures are scripted; once the list is used up a delivery succeeds, which makes
    // the fifth attempt the good one.
    script.outcomes = {"X", "X", "X", "X"};
    Start();
    struct Step {
        double advanceMinutes;
        size_t attempts;  // delivery attempts after the pass
        int errors;       // messenger errors raised so far
        bool raised;  // DELIVERYERROR holds the raised error's number
    };
    // The advances add up: after the raise the clock moves 14 minutes, which is short of the 15
    // minute wait, and then 1.5 more, so at 15.5 minutes the retry is due. The counts are totals
    // since Start, not per step.
    const Step steps[] = {
        {0, 1, 0, false},     // queued, first failure
        {0, 2, 0, false},     // first collected: status line only
        {0, 3, 0, false},
        {0, 4, 0, false},     // third collected
        {0, 4, 1, true},      // fourth collected: raised, written; the retry waits 15 minutes
        {14, 4, 1, true},     // not yet
        {1.5, 5, 1, false},   // the fifth attempt succeeds and clears the column
    };
    int index = 0;
    int number = -1;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        clock = clock + step.advanceMinutes * kMinute;
        Pass();
        EXPECT_EQ(script.Delivered().size(), step.attempts);
        EXPECT_EQ(ErrorTexts().size(), step.errors);
        const int column = ReportColumn(1, "DELIVERYERROR").toInt();
        EXPECT_TRUE(step.raised ? column >= 1 : column == -1) << column;
        if (step.raised) {
            // Kept here because the last step sets the column back to -1, while the solve checked
            // at the end must still carry this number.
            number = column;
        }
    }
    EXPECT_EQ(ErrorTexts(), QStringList{"Failed to deliver report: Report 1, Error: X"});
    // Counts entries that are exactly "X", so the longer escalation text does not add to the four.
    EXPECT_EQ(StatusTexts().count("X"), 4);
    // Every failure is logged, the escalated one once.
    EXPECT_EQ(LogLines().size(), 4);
    for (const QString& line : LogLines()) {
        EXPECT_TRUE(line.endsWith("Failed to deliver report: Report 1, Error: X")) << line.toStdString();
    }
    // Delivered: the schedule moved one period and the thread cleared DELIVERYERROR; the
    // next pass collects it and solves the error.
    EXPECT_EQ(ReportColumn(1, "DELIVERYERROR").toInt(), -1);
    // A TDateTime counts days, so 1e-6 allows for roughly 0.09 seconds of rounding. The row was
    // due at BaseTime less one minute and has moved on by its period of one minute.
    EXPECT_NEAR(ReportTime(1, "SCHEDULETIME"), BaseTime(), 1e-6);
    scheduler->CheckSchedule();
    EXPECT_EQ(SolvedNumbers(), QList<int>{number});
    EXPECT_TRUE(StatusTexts().contains("Report: Report 1 succesfully delivered."));
}

TEST_P(SchedulingPass, AnErrorRaisedBeforeARestartIsNotRaisedAgainAndIsSolvedOnSuccess) {
    AddReport(1, 1, BaseTime() - 2 * kMinute, BaseTime() - kMinute);
    // Stands for an error raised by an earlier run: the scheduler finds the number in the row and
    // has raised nothing itself.
    SetReport(1, "DELIVERYERROR=17");
    script.outcomes = {"X", "X", "X", "X"};
    Start();
    // Four failures; the fourth is collected on the fifth pass and waits 15 minutes.
    for (int pass = 0; pass < 5; ++pass) {
        // 16 minutes is longer than the 15 minute wait, so no pass is held up by a retry that is
        // not yet due.
        clock = clock + 16 * kMinute;
        Pass();
    }
    // Five passes give four attempts because the fifth pass only collects the last failure and
    // starts the wait.
    ASSERT_EQ(script.Delivered().size(), 4u);
    // Once the wait is over the thread takes the task by itself, without a pass: a pass
    // now could collect that delivery and queue the next period at once.
    clock = clock + 16 * kMinute;
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_EQ(script.Delivered().size(), 5u);
    // Four collected failures would normally raise an error; the 17 already in the row prevents
    // it.
    EXPECT_TRUE(ErrorTexts().isEmpty());
    scheduler->CheckSchedule();
    EXPECT_EQ(SolvedNumbers(), QList<int>{17});
}

TEST_P(SchedulingPass, ADueReportIsQueuedOnceAndABacklogCatchesUpOnePeriodPerDelivery) {
    // Three periods are overdue, at 3, 2 and 1 minutes before BaseTime.
    AddReport(1, 1, BaseTime() - 4 * kMinute, BaseTime() - 3 * kMinute);
    // Holding the first delivery keeps its task in the list while two passes run, which is what
    // shows that the report is not queued twice.
    script.Hold();
    Start();
    scheduler->CheckSchedule();
    scheduler->CheckSchedule();  // still being delivered: not queued again
    EXPECT_EQ(TaskCount(), 1);
    script.Release();
    // The thread writes the row before it marks its task delivered: wait for both.
    ASSERT_TRUE(PassUntil([&] { return ReportTime(1, "SCHEDULETIME") >= BaseTime() - 1e-6 && TaskCount() == 0; }));
    // With the schedule caught up to BaseTime, a further pass must find nothing to queue.
    scheduler->CheckSchedule();
    EXPECT_EQ(TaskCount(), 0);
    const auto delivered = script.Delivered();
    ASSERT_EQ(delivered.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Each delivery covers its own period: for i = 0 from 4 to 3 minutes before BaseTime, for
        // i = 2 from 2 to 1 minute before it. None is skipped or merged.
        EXPECT_NEAR(delivered[i].StartTime, BaseTime() - (4 - i) * kMinute, 1e-6) << i;
        EXPECT_NEAR(delivered[i].NextStartTime, BaseTime() - (3 - i) * kMinute, 1e-6) << i;
    }
    EXPECT_NEAR(ReportTime(1, "STARTTIME"), BaseTime() - kMinute, 1e-6);
}

TEST_P(SchedulingPass, ATaskNoThreadServesTimesOutOnceAndIsQueuedAfreshFromItsCorrectedHost) {
    // No delivery thread serves type 9, so the task stays waiting until it times out.
    AddHost(2, 9, "/nowhere");
    AddReport(1, 2, BaseTime() - 2 * kMinute, BaseTime() - kMinute);
    Start();
    Pass();
    EXPECT_EQ(TaskCount(), 1);
    // Both rounds exceed the time-out, yet only the first raises an error: by the second the row
    // already holds a number.
    for (int wait = 0; wait < 2; ++wait) {
        clock = clock + 16 * kMinute;
        Pass();
        EXPECT_EQ(TaskCount(), 1);  // dropped and queued again from the row
    }
    EXPECT_EQ(ErrorTexts(), QStringList{"Failed to deliver report: Report 1, Error: Timeout occured!"});
    const int number = ReportColumn(1, "DELIVERYERROR").toInt();
    EXPECT_GE(number, 1);

    // The queued task still carries the old host type. The corrected row takes effect only when
    // that task has timed out and been queued again, hence another 16 minutes before the pass.
    Run("UPDATE REPORTHOSTS SET HOSTTYPE=0 WHERE HOSTID=2");
    clock = clock + 16 * kMinute;
    Pass();
    ASSERT_EQ(script.Delivered().size(), 1u);
    scheduler->CheckSchedule();
    EXPECT_EQ(SolvedNumbers(), QList<int>{number});
    // The success solves the one error; neither the last time-out nor the delivery raised another.
    EXPECT_EQ(ErrorTexts().size(), 1);
}

TEST_P(SchedulingPass, WithoutAMessengerALongDeliveryTimesOutOnlyOncePerWait) {
    AddReport(1, 1, BaseTime() - 2 * kMinute, BaseTime() - kMinute);
    // Must come before Start, so that the scheduler finds no messenger and its handle stays null.
    qorv::testing::TestMessenger::Uninstall();
    script.Hold();
    Start();
    ASSERT_EQ(scheduler->MessengerHandle(), nullptr);
    scheduler->CheckSchedule();
    // Waits until the thread is really inside the delivery, so that the time-out hits a running
    // task and not a waiting one.
    ASSERT_TRUE(PassUntil([&] { return script.running.load() == 1; }));
    clock = clock + 16 * kMinute;
    scheduler->CheckSchedule();
    // The clock has not moved since the previous pass. With no messenger there is no error number
    // in the row to prevent a repeat, so the time-out itself must start a new wait.
    scheduler->CheckSchedule();
    EXPECT_EQ(LogLines().filter("Timeout occured!").size(), 1);
    EXPECT_EQ(StatusTexts().filter("Timeout occured!").size(), 1);
    // Without a messenger there is no number to store, and the column keeps its "no error" value.
    EXPECT_EQ(ReportColumn(1, "DELIVERYERROR").toInt(), -1);
    script.Release();
    qorv::testing::TestMessenger::Install();
}

TEST_P(SchedulingPass, TheTaskTimeOutCountsRealTimeWhenTheClocksChange) {
    const struct {
        const char* name;
        TDateTime queued;       // wall clock when the report is queued
        double wallMinutes;     // how far the wall clock moves meanwhile
        double realMinutes;     // how much time really passes
        bool timedOut;
    } cases[] = {
        {"10 minutes across the start of summer time", EncodeDate(2024, 3, 31) + EncodeTime(1, 55, 0), 70, 10, false},
        {"16 minutes across its end", EncodeDate(2024, 10, 27) + EncodeTime(2, 50, 0), -44, 16, true},
    };
    qorv::testing::TestMessenger::Uninstall();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case inserts report 1 again, so the previous row has to go first.
        Run("DELETE FROM REPORTS");
        clock = c.queued;
        AddReport(1, 1, c.queued - 2 * kMinute, c.queued - kMinute);
        script.Hold();
        Start();
        scheduler->CheckSchedule();
        ASSERT_TRUE(PassUntil([&] { return script.running.load() == 1; }));
        clock = clock + c.wallMinutes * kMinute;
        // Corrects the elapsed time for the hour that the wall clock jumped: (10 - 70) minutes is
        // -3600000 ms in spring, (16 + 44) minutes is +3600000 ms in autumn.
        elapsedMs += qint64((c.realMinutes - c.wallMinutes) * 60000);
        scheduler->CheckSchedule();
        EXPECT_EQ(StatusTexts().filter("Timeout occured!").size(), c.timedOut ? 1 : 0);
        script.Release();
        // Ends this case's scheduler before the row and the clock change under it.
        scheduler.reset();
    }
    qorv::testing::TestMessenger::Install();
}

TEST_P(SchedulingPass, APeriodThatDoesNotMoveTheScheduleFailsAtOnceAndSendsNothing) {
    const TDateTime start = BaseTime() - 2 * kMinute;
    // The last two arguments are the period. Both pairs, 2 with 0 and 8 with 1, must be refused,
    // since a schedule that stays in place would be due for ever.
    AddReport(1, 1, start, BaseTime() - kMinute, 2, 0);
    AddReport(2, 1, start, BaseTime() - kMinute, 8, 1);
    Start();
    Pass();
    scheduler->CheckSchedule();
    EXPECT_TRUE(script.Delivered().empty());
    EXPECT_EQ(StatusTexts().filter("does not move its schedule").size(), 2);
    // The refused report keeps its due time, so no period is lost.
    EXPECT_NEAR(ReportTime(1, "SCHEDULETIME"), BaseTime() - kMinute, 1e-6);
}

TEST_P(SchedulingPass, TheDatabaseGoneRaisesOneErrorKeptInTheIniFileAndSolvedWhenItReturns) {
    Start();
    // Broken only after Start, so that it is the pass that meets the failure.
    scheduler->Database().SetConnectionString("Provider=Nothing;Data Source=x;");
    scheduler->CheckSchedule();
    scheduler->CheckSchedule();
    ASSERT_EQ(ErrorTexts().size(), 1);
    // Both failing passes are logged, but only the first raises an error.
    EXPECT_EQ(LogLines().size(), 2);
    const int number = scheduler->SchedulerError();
    EXPECT_GE(number, 1);
    // The default of -99 tells a missing key from a stored -1, which means that no error is open.
    EXPECT_EQ(files->IniFile().ReadInteger("SETTINGS", "SchedulerError", -99), number);
    scheduler->Database().SetConnectionString(testDatabase->ConnectionString());
    scheduler->CheckSchedule();
    EXPECT_EQ(SolvedNumbers(), QList<int>{number});
    EXPECT_EQ(files->IniFile().ReadInteger("SETTINGS", "SchedulerError", -99), -1);
}

TEST_P(SchedulingPass, LogActivityWritesOneRowPerDeliveredReportAndNoneForAFailure) {
    // Written before Start, as the scheduler takes the setting over when it starts.
    files->IniFile().WriteInteger("SETTINGS", "LogActivity", 1);
    AddReport(1, 1, BaseTime() - 2 * kMinute, BaseTime() - kMinute);
    script.outcomes = {"X"};
    Start();
    ASSERT_TRUE(scheduler->LogActivity());
    Pass();
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM ACTIVITYLOG").toInt(), 0);
    // The retry succeeds because the script held a single failure.
    Pass();
    ASSERT_EQ(script.Delivered().size(), 2u);
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM ACTIVITYLOG WHERE ACTIVITYTYPE=2 AND ACTIVITYITEMID=1").toInt(), 1);
    // The count without conditions shows that no row of another type or item was written beside
    // the expected one.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM ACTIVITYLOG").toInt(), 1);
}

TEST_P(SchedulingPass, ACheckTimeOfZeroOrLessTakesTheDefault) {
    for (int value : {0, -5}) {
        files->IniFile().WriteInteger("SETTINGS", "CheckTime", value);
        // A new start is needed for each value to be read from the ini file.
        Start();
        EXPECT_EQ(scheduler->CheckTime(), 30) << value;
    }
    files->IniFile().WriteInteger("SETTINGS", "CheckTime", 7);
    Start();
    EXPECT_EQ(scheduler->CheckTime(), 7);
}

TEST_P(SchedulingPass, TheStatusListIsCutBackAtTheEndOfAPass) {
    Start();
    // The lines go in directly, without a pass between them, so the cut from 513 lines to 257 is
    // the work of the one pass below.
    for (int i = 0; i < 513; ++i) {
        scheduler->StatusDisplay().InsertLine(QString::number(i));
    }
    scheduler->CheckSchedule();
    EXPECT_EQ(scheduler->StatusDisplay().Count(), 257);
}

QORV_INSTANTIATE_DATABASE_TEST(SchedulingPass);

}  // namespace
