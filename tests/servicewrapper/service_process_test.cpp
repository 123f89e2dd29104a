/*
 * Starts, stops and kills real wrapper processes through the service calls and judges them by
 * their state and by the log the program writes. The log path and the program's plan travel in
 * environment variables, so they must be set before StartService. Running is a statement about the
 * wrapper, so the tests wait separately for the program's own start line. All waiting is done by
 * polling.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "platform/services/service_control.h"
#include "platform/services/service_files.h"

// The real test wrapper running the stand-in service program as separate processes.
namespace qorv::platform {
namespace {

// All tests here share this one service name, so two of them running at once on the same folders
// would disturb each other.
const QString kService = QStringLiteral("qorvTestService");

class ServiceProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        log_ = folder_.filePath("child.log");
        qputenv("QORV_TEST_CHILD_LOG", log_.toLocal8Bit());
        qunsetenv("QORV_TEST_CHILD_PLAN");
        // The result is ignored, as there is normally nothing to delete. A registration left
        // behind would make the CreateService below fail with kServiceExists.
        DeleteService(kService);
        ASSERT_FALSE(CreateService({kService, "QORV Test Service",
                                    QStringLiteral(QORV_TEST_SERVICE_FOLDER "/qorvTestServiceService"),
                                    ServiceStartType::OnDemand})
                         .Failed());
    }
    // Also runs after a failed ASSERT in a test, so the service may still be running here. It is
    // stopped and waited for before its registration is deleted.
    void TearDown() override {
        if (QueryService(kService).state != ServiceState::Stopped) {
            StopService(kService);
            Wait(ServiceState::Stopped);
        }
        DeleteService(kService);
        qunsetenv("QORV_TEST_CHILD_LOG");
        qunsetenv("QORV_TEST_CHILD_PLAN");
    }

    // With the default of 200 polls and 50 ms between them this gives up after about 10 seconds.
    static bool Wait(ServiceState state, int polls = 200) {
        return WaitForServiceState(kService, state, polls, [] { QThread::msleep(50); });
    }
    QStringList LogLines() const {
        QFile file(log_);
        // Until the program has written its first line there is no file, which counts as no
        // starts.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    int Starts() const { return int(LogLines().filter(QRegularExpression("^start\\|")).size()); }
    bool WaitForStarts(int count) const {
        for (int i = 0; i < 200 && Starts() < count; ++i) QThread::msleep(50);
        // Reads the log once more, so a start during the last sleep still counts.
        return Starts() >= count;
    }

    QTemporaryDir folder_;
    QString log_;
};

TEST_F(ServiceProcessTest, StartRunsTheProgramAsServiceAndStopEndsItCleanly) {
    ASSERT_FALSE(StartService(kService).Failed());
    ASSERT_TRUE(Wait(ServiceState::Running));
    ASSERT_TRUE(WaitForStarts(1));
    // A start line has four fields: the word start, the program's pid, its argument and its
    // working folder.
    const QStringList start = LogLines().first().split('|');
    ASSERT_EQ(start.size(), 4);
    EXPECT_EQ(start[2], "/RUNASSERVICE");
    EXPECT_EQ(QDir(start[3]).canonicalPath(), QDir(QORV_TEST_SERVICE_FOLDER).canonicalPath());
    EXPECT_EQ(StartService(kService).code, kServiceAlreadyRunning);
    // Nothing of the service goes into the output of the program that started it.
    const qint64 wrapper = QueryService(kService).pid;
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(wrapper)), "/dev/null");

    ASSERT_FALSE(StopService(kService).Failed());
    // StopService only asks for the stop; the log and the pid file are checked once the wrapper
    // has reported its end.
    ASSERT_TRUE(Wait(ServiceState::Stopped));
    EXPECT_EQ(LogLines().last(), "term");
    EXPECT_FALSE(QFile::exists(ServicePidPath(kService)));
    EXPECT_EQ(Starts(), 1);
}

TEST_F(ServiceProcessTest, AFailureAfterTheThresholdRestartsTheProgram) {
    // The test wrapper's threshold is one second.
    qputenv("QORV_TEST_CHILD_PLAN", "exit:1:1500,run");
    ASSERT_FALSE(StartService(kService).Failed());
    ASSERT_TRUE(WaitForStarts(2));
    EXPECT_EQ(QueryService(kService).state, ServiceState::Running);
}

TEST_F(ServiceProcessTest, AFailureBeforeTheThresholdStopsTheService) {
    // 100 ms is under the threshold, so the second step of the plan is never reached.
    qputenv("QORV_TEST_CHILD_PLAN", "exit:1:100,run");
    ASSERT_FALSE(StartService(kService).Failed());
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(Wait(ServiceState::Stopped));
    EXPECT_EQ(Starts(), 1);
}

TEST_F(ServiceProcessTest, AKilledWrapperReadsStopped) {
    ASSERT_FALSE(StartService(kService).Failed());
    ASSERT_TRUE(Wait(ServiceState::Running));
    ASSERT_TRUE(WaitForStarts(1));
    const qint64 wrapper = QueryService(kService).pid;
    const qint64 child = LogLines().first().split('|').value(1).toLongLong();
    // With pid 0, kill would signal the test's own process group.
    ASSERT_GT(wrapper, 0);
    ::kill(pid_t(wrapper), SIGKILL);
    // SIGKILL leaves the wrapper no chance to report its end, so Stopped can only come from its
    // hold on the pid file being gone.
    EXPECT_TRUE(Wait(ServiceState::Stopped));
    ::kill(pid_t(child), SIGTERM);  // the orphaned program
}

}  // namespace
}  // namespace qorv::platform
