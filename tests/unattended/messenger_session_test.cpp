/*
 * Runs messenger sessions against a test messenger and reads back the requests it received. Start
 * announces the program and, with a timeout above zero, its heartbeat; Stop ends them in reverse
 * order. Without a messenger the same calls must pass without effect.
 */
#include "unattended/messenger_session.h"

#include <gtest/gtest.h>

#include "tests/collector/messenger_log.h"
#include "tests/support/test_messenger.h"

using qorv::testing::TestMessenger;

TEST(MessengerSession, AnnouncesStartAndStopAroundItsHeartbeat) {
    TestMessenger::Install();
    TestMessenger messenger;
    {
        TMessengerSession session;
        ASSERT_TRUE(session.Start("qorvLumetraxAlarm", 300));
        ASSERT_NE(session.Heartbeat(), nullptr);
        // Start has already sent one heartbeat, so this one is the second, requests[2].
        session.SendHeartbeat();
        session.Stop();
        EXPECT_EQ(session.Handle(), nullptr);
    }
    // Read after the session is destroyed: six requests in all means that the destructor repeats
    // nothing Stop has already sent.
    const auto requests = messenger.Requests();
    ASSERT_EQ(requests.size(), 6);
    EXPECT_EQ(requests[0].Value("eventtext"), "Application started");
    EXPECT_TRUE(requests[0].Value("origincode").endsWith("/qorvLumetraxAlarm"));
    EXPECT_EQ(requests[1].IntValue("type"), 4);  // first heartbeat
    EXPECT_EQ(requests[1].IntValue("timeout"), 300);
    EXPECT_EQ(requests[2].IntValue("type"), 4);
    EXPECT_EQ(requests[3].IntValue("status"), 19);  // heartbeat ended
    EXPECT_EQ(requests[4].Value("eventtext"), "Application stopped");
    EXPECT_EQ(requests[5].IntValue("status"), 19);  // application ended
}

TEST(MessengerSession, WithoutMessengerItRunsOnSilently) {
    TestMessenger::Uninstall();
    TMessengerSession session;
    // A failed Start leaves both handles null, and the calls that follow must cope with that.
    EXPECT_FALSE(session.Start("app", 300));
    EXPECT_EQ(session.Handle(), nullptr);
    EXPECT_EQ(session.Heartbeat(), nullptr);
    session.SendHeartbeat();
    session.SendHint("ignored");
    session.Stop();
}

TEST(MessengerSession, StopWithoutAnnouncementSaysNothingStopped) {
    TestMessenger::Install();
    TestMessenger messenger;
    TMessengerSession session;
    // A timeout of 0 starts the session without a heartbeat.
    ASSERT_TRUE(session.Start("app", 0));
    EXPECT_EQ(session.Heartbeat(), nullptr);
    session.Stop(false);
    for (const auto& request : messenger.Requests()) {
        EXPECT_NE(request.Value("eventtext"), "Application stopped");
    }
}
