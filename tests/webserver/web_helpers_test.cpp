// The small helpers every page relies on: escaping, request dates, paths, sessions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>
#include <thread>

#include "datastore/common/mime_types.h"
#include "datastore/common/string_list.h"
#include "webserver/core/document_turns.h"
#include "webserver/core/escaping.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/web_dates.h"
#include "webserver/core/web_files.h"

namespace {

TEST(Escaping, EveryContextGetsItsEscapes) {
    const QString hostile = "<script>alert('x') & \"y\"</script>";
    EXPECT_EQ(HtmlEscape(hostile), "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;");
    EXPECT_EQ(XmlEscape("a'b<"), "a&apos;b&lt;");
    EXPECT_EQ(JsEscape("a'b\"c\\d</script>\n"), "a\\u0027b\\u0022c\\u005cd\\u003c/script\\u003e\\u000a");
    EXPECT_EQ(JsEscape("Grün"), "Grün");
    EXPECT_EQ(SafeHeaderValue("text/html"), "text/html");
    EXPECT_EQ(SafeHeaderValue("text/html\r\nSet-Cookie: x"), "");
}

// Under a zone with summer time: the parsed parts are local wall-clock time.
TEST(WebDates, TimestampParametersAndWebDateTexts) {
    const char* oldZone = std::getenv("TZ");
    const std::string saved = oldZone ? oldZone : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct Case {
        const char* text;
        TDateTime expected;  // 0: the current time
    };
    const Case cases[] = {
        {"20240331", EncodeDate(2024, 3, 31)},
        {"20240331023000", EncodeDate(2024, 3, 31) + EncodeTime(2, 30, 0)},  // in the summer-time gap
        {"20241027023000", EncodeDate(2024, 10, 27) + EncodeTime(2, 30, 0)},
        {"202403", 0},           // day 0
        {"2024", 0},             // month 0
        {"20240230", 0},         // no such day
        {"20240301256000", 0},   // hour 25
        {"2024ab01", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TDateTime parsed = ParseTimestampParam(c.text);
        if (c.expected == 0)
            EXPECT_NEAR(parsed, Now(), 1.0 / 1440);
        else
            EXPECT_DOUBLE_EQ(parsed, c.expected);
    }
    EXPECT_EQ(FormatWebDate(EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9), false), "05-Mar-2024 07:08:09");
    EXPECT_EQ(FormatWebDate(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59), true), "31-Dec-2024");
    if (oldZone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(WebPaths, SlashesTurnIntoBackslashesAndClimbingEmptiesThePath) {
    EXPECT_EQ(SanitizePath("/a/b.htm"), "\\a\\b.htm");
    EXPECT_EQ(SanitizePath("/a/../b.htm"), "");
    EXPECT_EQ(SanitizePath("/a/..b.htm"), "");
    EXPECT_EQ(SanitizePath("\\a\\..\\b"), "");
}

TEST(Sessions, CookiesIdleEndAndTheCap) {
    TSessionManager sessions(std::chrono::milliseconds(150), 3);
    auto first = sessions.Create();
    const std::string cookie = TSessionManager::CookieFor(*first, true);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("Secure"), std::string::npos);
    EXPECT_EQ(sessions.Find("a=1; QORVSID=" + first->Id() + "; b=2"), first);
    EXPECT_EQ(sessions.Find("QORVSID=unknown"), nullptr);

    // The cap: the session unused longest goes first, but a logged-in one (renewed for
    // its user, as a login does) only when every other is logged in too.
    first->Content = std::make_unique<TVardelSession>("realm");
    first->Content->UserId = 1;
    sessions.Renew(first, 1);
    auto second = sessions.Create();
    auto third = sessions.Create();
    auto fourth = sessions.Create();
    EXPECT_EQ(sessions.Count(), 3u);
    EXPECT_EQ(sessions.Find("QORVSID=" + first->Id()), first);
    EXPECT_EQ(sessions.Find("QORVSID=" + second->Id()), nullptr);

    const std::string oldId = third->Id();
    sessions.Renew(third);
    EXPECT_EQ(sessions.Find("QORVSID=" + oldId), nullptr);
    EXPECT_EQ(sessions.Find("QORVSID=" + third->Id()), third);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sessions.Find("QORVSID=" + first->Id()), nullptr) << "idle too long";
    EXPECT_EQ(first->Content, nullptr) << "its content ended with it";
}

// Renewing a session for a login records its user: past the per-user cap, that user's
// session unused longest ends, and nobody else's; every renewal brings a new form token.
TEST(Sessions, EachUserHasACapOfTheirOwn) {
    TSessionManager sessions(std::chrono::hours(1), 100, 2);
    auto other = sessions.Create();
    sessions.Renew(other, 1);
    std::vector<std::shared_ptr<THttpSession>> own;
    for (int i = 0; i < 5; ++i) {
        own.push_back(sessions.Create());
        const std::string token = own.back()->FormToken();
        sessions.Renew(own.back(), 2);
        EXPECT_NE(own.back()->FormToken(), token);
        EXPECT_EQ(own.back()->FormToken().size(), 48u);
    }
    EXPECT_EQ(sessions.Count(), 3u);
    EXPECT_EQ(sessions.Find("QORVSID=" + other->Id()), other);
    EXPECT_EQ(sessions.Find("QORVSID=" + own[0]->Id()), nullptr);
    EXPECT_EQ(sessions.Find("QORVSID=" + own[3]->Id()), own[3]);
    EXPECT_EQ(sessions.Find("QORVSID=" + own[4]->Id()), own[4]);
    EXPECT_EQ(TSessionManager::FormTokenCookieFor(*own[4], false),
              "QORVFORM=" + own[4]->FormToken() + "; Path=/; SameSite=Strict");
}

// Static pages are served with their type whichever of its suffixes they carry.
TEST(MimeMaps, EverySuffixOfATypeNamesIt) {
    TStringList mimeToExt, extToMime;
    FillMimeMaps(mimeToExt, extToMime);
    for (const char* suffix : {".htm", ".html"}) EXPECT_EQ(extToMime.Values(suffix), "text/html") << suffix;
    EXPECT_EQ(extToMime.Values(".csv"), "text/csv");
    EXPECT_EQ(mimeToExt.Values("text/html"), ".html");
}

}  // namespace

// Long documents: no more than the cap are written at once, the others get their turn
// in the order they came, and one that waited too long goes without holding anybody up.
TEST(DocumentTurns, AtMostTheCapWriteAndTheOthersFollowInTheirOrder) {
    TDocumentTurns turns(2);
    auto first = turns.Take(std::chrono::seconds(1));
    auto second = turns.Take(std::chrono::seconds(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(turns.Writing(), 2);
    EXPECT_FALSE(turns.Take(std::chrono::milliseconds(50))) << "the cap holds";
    EXPECT_EQ(turns.Waiting(), 0);

    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::shared_ptr<void>> held(3);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            auto turn = turns.Take(std::chrono::seconds(20));
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            held[static_cast<std::size_t>(i)] = std::move(turn);
        });
        // The next one comes only after this one waits.
        for (int spin = 0; spin < 60000 && turns.Waiting() < i + 1; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(turns.Waiting(), 3);
    const auto takenCount = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    };
    const auto waitFor = [&](std::size_t count) {
        for (int spin = 0; spin < 60000 && takenCount() < count; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    first.reset();
    waitFor(1);
    second.reset();
    waitFor(2);
    EXPECT_EQ(turns.Writing(), 2);
    {
        std::lock_guard<std::mutex> lock(mutex);
        held[0].reset();
    }
    waitFor(3);
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(held[1] && held[2]);
    held.clear();
    EXPECT_EQ(turns.Writing(), 0);
}
