// The program's life: a quit waits for running deliveries, the memory exit, and the
// real program's "/configure" and SIGTERM.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <csignal>

#include <QDir>
#include <QProcess>

#include "datastore/common/utilities.h"
#include "platform/paths.h"
#include "tests/reportscheduler/scheduler_fixture.h"

namespace {

using qorv::testing::SchedulerTest;
using qorv::testing::TestMessenger;

QStringList HintTexts(const TestMessenger& messenger) {
    QStringList texts;
    for (const auto& hint : qorv::testing::Hints(messenger)) {
        texts << hint.Value("eventtext");
    }
    return texts;
}

class SchedulerProgram : public SchedulerTest {
protected:
    // The probe is set through a free function and not through the scheduler's options, so it is
    // taken back here even if a test ends early.
    void TearDown() override {
        SetMemoryProbe({});
        SchedulerTest::TearDown();
    }
};

TEST_P(SchedulerProgram, AQuitDuringASlowDeliveryWaitsForItThenSaysApplicationStopped) {
    AddHost(1, 0, "/reports");
    AddReport(1, 1, BaseTime() - 2 * kMinute, BaseTime() - kMinute);
    script.Hold();
    Start();
    // Goes on only once the delivery is inside the script and held there; an earlier FormClose
    // would not meet a running delivery.
    ASSERT_TRUE(PassUntil([&] { return script.running.load() == 1; }));
    // The first FormClose refuses because of the running delivery but stops the timer already.
    // Once the threads have finished, the second one agrees.
    EXPECT_FALSE(scheduler->FormClose());
    EXPECT_FALSE(scheduler->TimerActive());
    // Must come before WaitForThreads, which would otherwise sit out the script's two-minute
    // limit.
    script.Release();
    scheduler->WaitForThreads();
    EXPECT_TRUE(scheduler->FormClose());
    scheduler->FormDestroy();
    // The delivery ran to its end, schedule update included.
    EXPECT_EQ(script.Delivered().size(), 1u);
    // Due at one minute before BaseTime, the report moves on by its one-minute period to BaseTime.
    EXPECT_NEAR(ReportTime(1, "SCHEDULETIME"), BaseTime(), 1e-6);
    EXPECT_EQ(HintTexts(*messenger), QStringList{"Application stopped"});
}

TEST_P(SchedulerProgram, AMemoryExitQuitsWithOneAndRestartsOnlyOutsideServiceMode) {
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service);
        // Both rounds share the fixture's members, so what the first round recorded has to go.
        quits.clear();
        restarts.clear();
        auto options = Options();
        options.Memory.ServiceMode = service;
        Start(std::move(options));
        // Reports 2 GiB. The cast keeps the product out of int, whose largest value is one less
        // than 2048 x 1024 x 1024. The probe is set after Start and removed after a single timer
        // tick.
        SetMemoryProbe([] { return std::uint64_t(2048) * 1024 * 1024; });
        scheduler->CheckTimerTimer();
        SetMemoryProbe({});
        EXPECT_EQ(quits, std::vector<int>{1});
        EXPECT_EQ(scheduler->ExitCode(), 1);
        EXPECT_FALSE(scheduler->TimerActive());
        scheduler->FormDestroy();
        EXPECT_EQ(restarts.size(), service ? 0u : 1u);
        EXPECT_EQ(HintTexts(*messenger),
                  QStringList({"Application terminated to release memory!", "Application stopped"}));
    }
}

QORV_INSTANTIATE_DATABASE_TEST(SchedulerProgram);

class ReportProgram : public ::testing::Test {
protected:
    // The program folder is emptied so that no settings or logs of an earlier run count. The
    // messenger exists before a process starts, ready for its first hints.
    void SetUp() override {
        QDir(qorv::platform::ProgramFolder()).removeRecursively();
        QDir().mkpath(qorv::platform::ProgramFolder());
        TestMessenger::Install();
        messenger = std::make_unique<TestMessenger>();
    }
    std::unique_ptr<TestMessenger> messenger;
};

TEST_F(ReportProgram, ConfigureInAnyCaseEndsAtOnceWithoutAWord) {
    QProcess process;
    // The switch stands second and in mixed case, so neither its position nor its spelling in
    // capitals may matter.
    process.start(QStringLiteral(QORV_REPORT_PROGRAM), {"x", "/cOnFiGuRe"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(messenger->Requests().isEmpty());
}

TEST_F(ReportProgram, RunsAsAServiceAndStopsCleanlyOnSigterm) {
    QProcess process;
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(QStringLiteral(QORV_REPORT_PROGRAM), {"/RUNASSERVICE"});
    ASSERT_TRUE(process.waitForStarted(10000));
    QDeadlineTimer deadline(60000);
    // The hints come from another process and are polled for. SIGTERM is sent only after the start
    // is announced, so it meets a program that is up.
    while (!HintTexts(*messenger).contains("Application started") && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(HintTexts(*messenger).contains("Application started"));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(HintTexts(*messenger).count("Application stopped"), 1);
}

}  // namespace
