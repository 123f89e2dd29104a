// The pool's counts: four slots per session, eight for anybody, reserved slots, and the
// busy reply once the wait has passed.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/webserver/web_fixture.h"
#include "webserver/core/request_context.h"

using namespace qorv::testing;

namespace {

// Holds a pool of its own per test. The tests call the pool directly, so slot counts can be
// checked without HTTP traffic; just the last one starts the server. MakePool must run first in a
// test, and slots taken by hand are given back by hand before the test ends.
class DatabasePoolTest : public WebServerTest {
protected:
    // A request context of a session, for user `user`.
    std::unique_ptr<TIdVardelContext> Context(const std::shared_ptr<THttpSession>& session, const QString& user = {}) {
        // The user name set here is what the request claims. The login itself is read from the
        // session's content, and the reserved slot test sets the two differently to show which one
        // counts.
        auto context = std::make_unique<TIdVardelContext>();
        context->UserName = user;
        context->SessionSave = std::make_unique<TVardelSessionSave>(session, QString());
        return context;
    }
    // Replaces the fixture's pool and session manager, so counts start from nothing. The wait
    // limit decides how long a test with no free slot lasts, so tests that expect a refusal pass a
    // short one.
    void MakePool(std::chrono::milliseconds wait) {
        pool = std::make_unique<TDatabasePool>(testDatabase->ConnectionString());
        pool->BuildPool(db);
        pool->SetWaitLimit(wait);
        sessions = std::make_unique<TSessionManager>();
    }
};

TEST_P(DatabasePoolTest, SlotsAreTheOwnOneThenOnePerUserThenEight) {
    MakePool(std::chrono::milliseconds(100));
    // Slot 0 is the pool's own, 1 to 4 are reserved for one user each, and 5 to 12 are open to
    // anybody, 13 in total.
    ASSERT_EQ(pool->SlotCount(), 1 + 4 + 8);
    EXPECT_EQ(pool->ReservedFor(0), "");
    QStringList reserved;  // in the order the query returns them
    for (int i = 1; i <= 4; ++i) reserved << pool->ReservedFor(i);
    // Sorted because the test makes no demand on which user gets which of the four slots, only
    // that each has one.
    reserved.sort();
    EXPECT_EQ(reserved, QStringList({"ADMINISTRATOR", "OLDADMIN", "OLDUSER", "SMITH"}));
    for (int i = 5; i < 13; ++i) EXPECT_EQ(pool->ReservedFor(i), "");
}

TEST_P(DatabasePoolTest, OneSessionGetsFourAndTheFifthWaitsForARelease) {
    MakePool(std::chrono::milliseconds(2000));
    auto session = sessions->Create();
    std::vector<std::unique_ptr<TIdVardelContext>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(Context(session));
        ASSERT_TRUE(pool->AcquireDatabase(*held.back()));
        EXPECT_GE(held.back()->PoolSlot, 5) << "anonymous requests take unreserved slots";
        ASSERT_NE(held.back()->Database, nullptr);
        EXPECT_TRUE(held.back()->Database->Connected());
    }
    EXPECT_EQ(session->Content->SlotsHeld, 4);
    auto fifth = Context(session);
    // AcquireDatabase blocks while the session is at its cap, so the fifth request needs its own
    // thread. It uses the locals by reference, which is why the result is fetched before they go
    // out of scope.
    auto waiter = std::async(std::launch::async, [&] {
        const bool ok = pool->AcquireDatabase(*fifth);
        if (ok) pool->ReleaseDatabase(*fifth);  // the connection is this thread's
        return ok;
    });
    // 300 ms is well inside the 2000 ms wait limit, so a timeout here means the request is still
    // queued and has not been refused.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the fifth waits";
    // Takes the session from four slots to three, which makes room for the waiting request.
    pool->ReleaseDatabase(*held[0]);
    EXPECT_EQ(held[0]->PoolSlot, 0);
    EXPECT_EQ(held[0]->Database, nullptr);
    EXPECT_TRUE(waiter.get());
    // The first context is released a second time here. It holds slot 0 by now, so this must not
    // lower the session's count again, or the count would not end at zero.
    for (auto& context : held) pool->ReleaseDatabase(*context);
    EXPECT_EQ(session->Content->SlotsHeld, 0);
}

TEST_P(DatabasePoolTest, NineSessionsGetEightAndTheNinthIsTurnedAwayAfterTheWait) {
    MakePool(std::chrono::milliseconds(200));
    std::vector<std::unique_ptr<TIdVardelContext>> held;
    for (int i = 0; i < 8; ++i) {
        // A new session per context keeps the cap of four out of play, so the eight unreserved
        // slots are the limit that is reached.
        held.push_back(Context(sessions->Create()));
        ASSERT_TRUE(pool->AcquireDatabase(*held.back()));
    }
    auto ninth = Context(sessions->Create());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool->AcquireDatabase(*ninth));
    // Only a lower bound is checked, since a busy machine may take longer than the limit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(ninth->PoolSlot, 0);
    for (auto& context : held) pool->ReleaseDatabase(*context);
}

// A freed slot goes to the oldest waiter that may take it: one of a session at its
// cap of four is passed over until its own session frees a slot.
TEST_P(DatabasePoolTest, WaitersAreServedInTheirOrderAndACappedSessionHoldsNobodyUp) {
    // The limit has to outlast all the steps below. A waiter that gave up early would make its
    // future ready with false and upset the order being checked.
    MakePool(std::chrono::milliseconds(10000));
    auto capped = sessions->Create();
    std::vector<std::unique_ptr<TIdVardelContext>> held;
    for (int i = 0; i < 8; ++i) {
        // Contexts 0 to 3 share the capped session and 4 to 7 have one session each, so all eight
        // slots are lent and just one session is at its cap.
        held.push_back(Context(i < 4 ? capped : sessions->Create()));
        ASSERT_TRUE(pool->AcquireDatabase(*held.back()));
    }
    std::vector<std::unique_ptr<TIdVardelContext>> waiting;
    std::vector<std::future<bool>> served;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(Context(i == 0 ? capped : sessions->Create()));
        TIdVardelContext* context = waiting.back().get();
        served.push_back(std::async(std::launch::async, [this, context] { return pool->AcquireDatabase(*context); }));
        // Waits until this request is in the queue before the next thread starts. Without it the
        // threads could queue in any order and the order of service would prove nothing.
        for (int spin = 0; spin < 60000 && pool->WaitingCount() < i + 1; ++spin) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(pool->WaitingCount(), i + 1);
    }
    const auto ready = [](std::future<bool>& f) { return f.wait_for(std::chrono::seconds(60)) == std::future_status::ready; };
    const auto stillWaiting = [](std::future<bool>& f) { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout; };
    // The capped session still holds four, so waiter 0 is passed over and waiter 1, the next
    // oldest, gets the slot.
    pool->ReleaseDatabase(*held[7]);  // another session's slot: the capped session may not take it
    ASSERT_TRUE(ready(served[1]));
    EXPECT_TRUE(served[1].get());
    EXPECT_TRUE(stillWaiting(served[0]));
    EXPECT_TRUE(stillWaiting(served[2]));
    pool->ReleaseDatabase(*held[6]);
    ASSERT_TRUE(ready(served[2]));
    EXPECT_TRUE(served[2].get());
    EXPECT_TRUE(stillWaiting(served[0]));
    // The capped session drops to three slots, so its waiter may take the freed one and bring it
    // back to four.
    pool->ReleaseDatabase(*held[0]);  // the capped session's own
    ASSERT_TRUE(ready(served[0]));
    EXPECT_TRUE(served[0].get());
    EXPECT_EQ(pool->WaitingCount(), 0);
    for (auto& context : waiting) pool->ReleaseDatabase(*context);
    for (auto& context : held) pool->ReleaseDatabase(*context);
    EXPECT_EQ(capped->Content->SlotsHeld, 0);
}

TEST_P(DatabasePoolTest, AReservedSlotGoesToItsLoggedInUserOnlyAndToNobodyNamingIt) {
    MakePool(std::chrono::milliseconds(100));
    auto session = sessions->Create();
    // Built before the login is written, with no user name, so the reserved slot it gets below can
    // only come from the session's state at the time of acquiring.
    auto first = Context(session);
    {
        std::lock_guard<std::recursive_mutex> lock(session->Mutex);
        session->Content->UserId = 7;
        session->Content->UserName = "SMITH";
    }
    auto second = Context(session, "nobody");  // a cookie-only request of the same login
    ASSERT_TRUE(pool->AcquireDatabase(*first));
    // Same login, but the one slot reserved for SMITH is already lent to the first context, so
    // this one falls back to an unreserved slot.
    ASSERT_TRUE(pool->AcquireDatabase(*second));
    EXPECT_EQ(pool->ReservedFor(first->PoolSlot), "SMITH");
    EXPECT_EQ(pool->ReservedFor(second->PoolSlot), "");
    pool->ReleaseDatabase(*first);
    // SMITH's slot is free again at this point, so getting an unreserved one shows that the name
    // alone was not enough, not that the slot was taken.
    auto other = Context(sessions->Create(), "SMITH");  // names the user, not logged in
    ASSERT_TRUE(pool->AcquireDatabase(*other));
    EXPECT_EQ(pool->ReservedFor(other->PoolSlot), "");
    pool->ReleaseDatabase(*second);
    pool->ReleaseDatabase(*other);
    TIdVardelContext none;
    pool->ReleaseDatabase(none);  // nothing held: nothing happens
    EXPECT_EQ(none.Database, nullptr);
}

// Every slot lent: a page request with credentials is answered 503 with E003 and
// handled no further; one without them gets the login challenge, which needs no slot.
TEST_P(DatabasePoolTest, APageRequestWithoutAFreeSlotGetsTheBusyReply) {
    MakePool(std::chrono::milliseconds(200));
    StartServer();
    std::vector<std::unique_ptr<TIdVardelContext>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(Context(sessions->Create()));
        ASSERT_TRUE(pool->AcquireDatabase(*held.back()));
    }
    Browser browser = NewBrowser();
    // The administrator's reserved slot is still free; just the eight open ones are lent. The 503
    // therefore comes from the missing login, after the 200 ms wait.
    auto result = browser.Get("/index.htm?user=ADMINISTRATOR&password=wrong");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 503) << "naming the administrator does not reach the reserved slot";
    EXPECT_EQ(result->body, "<html><h1>E003. Server is to busy, please try again after a few seconds!</h1></html>");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-cache");
    // All eight slots are still lent here, so the 401 shows that the challenge is sent without
    // taking one.
    result = browser.Get("/index.htm");
    EXPECT_EQ(result->status, 401);
    for (auto& context : held) pool->ReleaseDatabase(*context);
}

QORV_INSTANTIATE_DATABASE_TEST(DatabasePoolTest);

}  // namespace
