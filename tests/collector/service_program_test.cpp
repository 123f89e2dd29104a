/*
 * Registers the collector as an on-demand service, starts it through its wrapper program and
 * follows it to a stop with exit code 0. Two views are compared: the state that the service
 * control reports, and the hints that reach the test messenger, which SetUp installs before any
 * service starts. TearDown also runs after a failed assertion, so it stops a service that is still
 * up before deleting it.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QThread>

#include "platform/services/service_control.h"
#include "tests/collector/collector_fixture.h"
#include "tests/collector/messenger_log.h"

using qorv::testing::TestMessenger;
namespace services = qorv::platform;

namespace {

class CollectorService : public qorv::testing::CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        TestMessenger::Install();
        messenger_ = std::make_unique<TestMessenger>();
        WriteFile(InProgramFolder("QORVDataCollector.ini"),
                  QStringLiteral("[SETTINGS]\nimportdir=%1/import\ntcp=0\narchive=0\n").arg(ProgramFolder()).toUtf8());
    }
    void TearDown() override {
        if (services::QueryService(kName).state != services::ServiceState::Stopped) {
            services::StopService(kName);
            Wait(services::ServiceState::Stopped);
        }
        services::DeleteService(kName);
    }
    // Counts exact matches of the event text, so a test that waits for a count of 1 would also
    // notice a program that reported itself twice.
    int HintCount(const QString& text) const {
        int count = 0;
        for (const auto& hint : qorv::testing::Hints(*messenger_)) {
            count += hint.Value("eventtext") == text ? 1 : 0;
        }
        return count;
    }
    static bool Wait(services::ServiceState state) {
        return services::WaitForServiceState(kName, state, 400, [] { QThread::msleep(50); });
    }

    static inline const QString kName = QStringLiteral("QORVDataCollector");
    std::unique_ptr<TestMessenger> messenger_;
};

TEST_F(CollectorService, RunsHeadlessUnderItsWrapperAndStopsCleanly) {
    const QString wrapper = QFileInfo(QStringLiteral(QORV_COLLECTOR_PROGRAM)).absolutePath() +
                            QStringLiteral("/QORVDataCollectorService");
    ASSERT_FALSE(services::CreateService({kName, "QORV Data Collector", wrapper, services::ServiceStartType::OnDemand})
                     .Failed());
    ASSERT_FALSE(services::StartService(kName).Failed());
    // The state is read only after the program's own hint has come, so Running is checked for a
    // collector that has really come up behind its wrapper.
    ASSERT_TRUE(ServeUntil([&] { return HintCount("Application started") == 1; }, 30000));
    EXPECT_EQ(services::QueryService(kName).state, services::ServiceState::Running);

    ASSERT_FALSE(services::StopService(kName).Failed());
    ASSERT_TRUE(ServeUntil([&] { return HintCount("Application stopped") == 1; }, 30000));
    EXPECT_TRUE(Wait(services::ServiceState::Stopped));
    // Read after the wait for Stopped, because the exit code means something only once the program
    // has ended.
    EXPECT_EQ(services::QueryService(kName).exitCode, 0);
}

}  // namespace
