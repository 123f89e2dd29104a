// The real program: "/configure" ends it at once, SIGTERM stops it cleanly.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <csignal>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "platform/paths.h"
#include "tests/collector/messenger_log.h"
#include "tests/support/test_messenger.h"

using qorv::testing::TestMessenger;

namespace {

// Gives a test an emptied program folder and a messenger that records what the separately started
// program sends. Requests arrive from another process, so a test reads them by polling Hints() or
// after the process has ended.
class AlarmProgram : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        TestMessenger::Install();
        messenger = std::make_unique<TestMessenger>();
    }
    static QString folder() { return qorv::platform::ProgramFolder(); }
    // Reads the whole record anew on each call, so it can be polled, and counts exact matches of
    // the text only.
    int Hints(const QString& text) const {
        int count = 0;
        for (const auto& hint : qorv::testing::Hints(*messenger)) {
            count += hint.Value("eventtext") == text ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<TestMessenger> messenger;
};

TEST_F(AlarmProgram, ConfigureInAnyCaseEndsAtOnceWithoutAWord) {
    QProcess process;
    // The odd case shows that the switch is compared without regard to case, and the "x" before it
    // that it need not be the first argument.
    process.start(QStringLiteral(QORV_ALARM_PROGRAM), {"x", "/cOnFiGuRe"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(messenger->Requests().isEmpty());
}

TEST_F(AlarmProgram, RunsAsAServiceAndStopsCleanlyOnSigterm) {
    QProcess process;
    // A test that dies must not leave the scanner running.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(QStringLiteral(QORV_ALARM_PROGRAM), {"/RUNASSERVICE"});
    ASSERT_TRUE(process.waitForStarted(10000));
    // waitForStarted() tells only that the process exists. The hint tells that the scanner is up,
    // so it is polled every 20 ms for up to 60 s.
    QDeadlineTimer deadline(60000);
    while (Hints("Application started") == 0 && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    // Fails on a second start hint as well as on none, which is what a passed deadline leaves.
    ASSERT_EQ(Hints("Application started"), 1);
    // Sends SIGTERM here. A process that the signal itself kills is reported as CrashExit, so
    // NormalExit below proves that the program handled it.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(Hints("Application stopped"), 1);
}

}  // namespace
