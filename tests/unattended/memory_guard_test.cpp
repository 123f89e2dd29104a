/*
 * Feeds the memory guard a made-up memory figure and records its quits and restarts in vectors, so
 * the test process itself goes on. Check decides and quits; RestartAfterMemoryExit is called after
 * it and acts on what it found.
 */
#include "unattended/memory_guard.h"

#include <gtest/gtest.h>

#include "datastore/common/utilities.h"
#include "tests/collector/messenger_log.h"
#include "tests/support/test_messenger.h"
#include "unattended/messenger_session.h"

using qorv::testing::TestMessenger;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

class MemoryGuard : public ::testing::Test {
protected:
    // The probe is set through a free function and not on a guard, so it would outlast the test;
    // an empty one replaces it.
    void TearDown() override { SetMemoryProbe({}); }

    TMemoryGuard Guard(bool serviceMode) {
        TMemoryGuard::Options options;
        options.ServiceMode = serviceMode;
        // The space shows whether the path is quoted: the restart line must be "/opt/q w/program"
        // with its quotes.
        options.ProgramFile = "/opt/q w/program";
        options.Quit = [this](int code) { quits.push_back(code); };
        options.Restart = [this](const QString& line) { restarts.push_back(line); };
        return TMemoryGuard(options);
    }

    std::vector<int> quits;
    std::vector<QString> restarts;
};

TEST_F(MemoryGuard, AtTheLimitNothingHappens) {
    // 1024 MiB is the limit itself and still allowed; the next test reads 1025.
    SetMemoryProbe([] { return 1024 * kMiB; });
    TMemoryGuard guard = Guard(false);
    EXPECT_FALSE(guard.Check(nullptr));
    guard.RestartAfterMemoryExit();
    EXPECT_EQ(guard.ExitCode(), 0);
    EXPECT_TRUE(quits.empty());
    EXPECT_TRUE(restarts.empty());
}

TEST_F(MemoryGuard, AboveTheLimitQuitsOnceWithCodeOneAndRestartsOnlyOutsideServiceMode) {
    TestMessenger::Install();
    TestMessenger messenger;
    TMessengerSession session;
    ASSERT_TRUE(session.Start("app", 0));
    SetMemoryProbe([] { return 1025 * kMiB; });
    for (const bool serviceMode : {false, true}) {
        // Both rounds share the vectors and the messenger, so leftovers of the first would spoil
        // the counts of the second.
        quits.clear();
        restarts.clear();
        messenger.ClearRequests();
        TMemoryGuard guard = Guard(serviceMode);
        EXPECT_TRUE(guard.Check(session.Handle()));
        // The probe still reads 1025 MiB, but a guard that has already quit reports nothing more.
        EXPECT_FALSE(guard.Check(session.Handle()));
        EXPECT_EQ(guard.ExitCode(), 1);
        EXPECT_EQ(quits, std::vector<int>{1});
        const auto hints = qorv::testing::Hints(messenger);
        ASSERT_EQ(hints.size(), 1);
        EXPECT_EQ(hints.first().Value("eventtext"), "Application terminated to release memory!");
        guard.RestartAfterMemoryExit();
        EXPECT_EQ(restarts, serviceMode ? std::vector<QString>{} : std::vector<QString>{"\"/opt/q w/program\""});
    }
}

}  // namespace
