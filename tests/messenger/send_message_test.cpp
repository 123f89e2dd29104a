/*
 * Sends messages to a TestMessenger and inspects the recorded requests to see which fields depend
 * on the arguments, then checks the length limit for texts by itself.
 */
#include "messenger/send_message.h"

#include <gtest/gtest.h>

#include "tests/support/test_messenger.h"

using namespace qorv::messenger;
using qorv::testing::TestMessenger;

TEST(SendMessengerMessage, OriginCodeNamesApplicationAndSubName) {
    TestMessenger messenger;
    const struct {
        const char* application;
        const char* subName;
        const char* origincode;
    } cases[] = {
        {"app", "sub", "LM/app/sub"},
        {"app", "", "LM/app"},
        {"", "sub", "LM"},
    };
    // The sub name counts only together with an application: with an empty application it is
    // dropped and "LM" remains. Clearing the requests first makes the size check count this send
    // alone.
    for (const auto& c : cases) {
        messenger.ClearRequests();
        std::int32_t number = -1;
        EXPECT_EQ(SendMessengerMessage(number, 0, 1, 2, c.application, c.subName, "t", 0), 0);
        ASSERT_EQ(messenger.Requests().size(), 1);
        EXPECT_EQ(messenger.Requests().front().Value("origincode"), QString::fromUtf8(c.origincode));
    }
}

TEST(SendMessengerMessage, OnlyRepliesCarryTheReviser) {
    TestMessenger messenger;
    // 31 and 32 sit on both sides of the border at which a status counts as a reply.
    for (const int status : {0, 31, 32, 47}) {
        messenger.ClearRequests();
        std::int32_t number = 5;
        EXPECT_EQ(SendMessengerMessage(number, status, 1, 2, "app", "", "", 0), 0);
        ASSERT_EQ(messenger.Requests().size(), 1);
        EXPECT_EQ(messenger.Requests().front().Value("reviser").isEmpty(), status < 32) << status;
    }
}

// The limit is 4095 bytes, not characters. After 4094 bytes a two-byte character would end at
// 4096, so the cut falls before it; after 4093 it ends exactly at 4095 and stays.
TEST(CutToMessengerLimit, KeepsShortTextsAndCutsLongOnesAtACharacter) {
    EXPECT_EQ(CutToMessengerLimit("abc"), "abc");
    EXPECT_EQ(CutToMessengerLimit(std::string(5000, 'x')), std::string(4095, 'x'));
    // A two-byte character across the limit goes whole.
    const std::string split = std::string(4094, 'x') + "\xC3\xA9" + "yy";
    EXPECT_EQ(CutToMessengerLimit(split), std::string(4094, 'x'));
    const std::string fits = std::string(4093, 'x') + "\xC3\xA9" + "yy";
    EXPECT_EQ(CutToMessengerLimit(fits), std::string(4093, 'x') + "\xC3\xA9");
}
