// The session's location rights and the tree page built from LOCATIONS and LOCATIONUSERS.
#include <gtest/gtest.h>

#include "datastore/sql/query.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_users.h"
#include "tests/webserver/web_fixture.h"
#include "webserver/core/request_context.h"
#include "webserver/pages/location_rights.h"
#include "webserver/pages/web_pages.h"

using namespace qorv::testing;

namespace {

// Works on session rights without a browser: SetUp fills the location table, SetRight adds a
// user's rows, and Rights builds a new session, runs the rebuild on it and returns the resulting
// list as text. The page test at the end uses the same locations through the running web server.
class LocationRightsTest : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        ASSERT_TRUE(CheckLocationsTable(db)) << db->LastError.toStdString();
        ASSERT_TRUE(CheckLocationUsersTable(db)) << db->LastError.toStdString();
        // 2 Locations ─┬ 101 Alpha ── 103 Alpha deep ── 104 Alpha deepest
        //              ├ 102 Beta ── 105 Beta child
        //              └ 50 System (a system location: never shown)
        AddLocation(101, 2, "Alpha", "A");
        // The empty code makes the page write the location's name in its place.
        AddLocation(102, 2, "Beta", "");
        AddLocation(103, 101, "Alpha deep", "AD");
        AddLocation(104, 103, "Alpha <deepest>", "A'D");
        AddLocation(105, 102, "Beta child", "BC");
        AddLocation(50, 2, "System", "S");
        pool = std::make_unique<TDatabasePool>(testDatabase->ConnectionString());
        pool->BuildPool(db);
        sessions = std::make_unique<TSessionManager>();
    }
    // Quotes in the code are doubled for SQL, so "A'D" arrives whole; the name goes in as it is
    // and must not contain a quote. The parent is not looked up, which lets the loop below be
    // inserted one half at a time.
    void AddLocation(int id, int parent, const QString& name, const QString& code) {
        db->Execute(QString("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE) VALUES (%1, %2, '%3', '%4')")
                        .arg(id)
                        .arg(parent)
                        .arg(name, QString(code).replace("'", "''")));
    }
    // Rows stay for the rest of the test, so later expectations build on the rights set before
    // them.
    void SetRight(int locId, int userId, int right) {
        db->Execute(QString("INSERT INTO locationusers (LOCID, USERID, ACCESSRIGHT) VALUES (%1, %2, %3)")
                        .arg(locId)
                        .arg(userId)
                        .arg(right));
    }
    // "id:right:parent" of the session's list after a rebuild, in list order.
    QStringList Rights(int userId, int userRight, int rootId = 2, QString* tree = nullptr) {
        TIdVardelContext context;
        context.SessionSave = std::make_unique<TVardelSessionSave>(sessions->Create(), "realm");
        // The session's fields are touched between Lock and Unlock. The lock is given back before
        // the rebuild, and the pointer is fetched again afterwards to read the result.
        TVardelSession* session = context.SessionSave->Lock();
        session->UserId = userId;
        session->UserRight = userRight;
        session->RootLocationId = rootId;
        context.SessionSave->Unlock();
        // The rebuild reads through the context's database, so one is acquired before it and
        // released once the results are copied.
        EXPECT_TRUE(pool->AcquireDatabase(context));
        RebuildLocationRights(context);
        QStringList rights;
        session = context.SessionSave->Lock();
        for (const auto& entry : session->Locations)
            rights << QString("%1:%2:%3").arg(entry->LocId).arg(entry->AccessRight).arg(entry->ParentLocId);
        if (tree) *tree = session->LocationTreeText;
        rootAfter = session->RootLocationId;
        context.SessionSave->Unlock();
        pool->ReleaseDatabase(context);
        return rights;
    }
    int rootAfter = 0;
};

TEST_P(LocationRightsTest, RightsTable) {
    // SMITH (2) and ADMINISTRATOR (1).
    EXPECT_EQ(Rights(2, 2), QStringList()) << "no rows, not an administrator: an empty tree";
    // Children come before their parents and the root comes last with parent 0. System (50) is a
    // child of 2 as well, yet has no entry.
    EXPECT_EQ(Rights(1, 1), QStringList({"104:3:103", "103:3:101", "101:3:2", "105:3:102", "102:3:2", "2:3:0"}))
        << "an administrator without rows sees everything with right 3";

    // One row on 103 gives right 1 to 103 and to 104 below it. 101 and 2 get right 2 because they
    // lead there, and the Beta branch stays out.
    SetRight(103, 2, 1);
    EXPECT_EQ(Rights(2, 2), QStringList({"104:1:103", "103:1:101", "101:2:2", "2:2:0"}))
        << "ancestors as the way only, descendants inherit";

    // Right 5 on 101 takes out 101, 103 and 104, although 104 has its own row with right 3. The
    // rows belong to user 1, so SMITH's list further down is unchanged.
    SetRight(101, 1, 5);
    SetRight(104, 1, 3);
    EXPECT_EQ(Rights(1, 1), QStringList({"105:3:102", "102:3:2", "2:3:0"}))
        << "right 5 hides the subtree, also from an administrator and over a row below";

    QString tree;
    EXPECT_EQ(Rights(2, 2, 999, &tree), QStringList({"104:1:103", "103:1:101", "101:2:2", "2:2:0"}));
    EXPECT_EQ(rootAfter, 2) << "a missing root falls back to location 2";
    EXPECT_TRUE(tree.contains("Alpha &lt;deepest&gt;")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("<table id=\"T101\">"));
    EXPECT_FALSE(tree.contains("System"));

    // A damaged tree whose locations are each other's parents ends the build.
    AddLocation(110, 111, "Loop one", "L1");
    // Starting at 110, the build finds 111 below it and does not enter 110 again. As the root, 110
    // is listed with parent 0, although its row names 111.
    AddLocation(111, 110, "Loop two", "L2");
    EXPECT_EQ(Rights(1, 1, 110), QStringList({"111:3:110", "110:3:0"}));
}

TEST(SessionLocationPathTest, TheAncestorsTheUserSeesTopFirst) {
    // The path a report shows beside a location: the ancestors the user sees, top first.
    TVardelSession session("realm");
    // The arguments are name, code, id, right and parent id, with children before parents as a
    // rebuild delivers them.
    session.Locations.push_back(std::make_unique<TLocationRight>("Alpha deep", "AD", 103, 1, 101));
    session.Locations.push_back(std::make_unique<TLocationRight>("Alpha", "A", 101, 2, 2));
    session.Locations.push_back(std::make_unique<TLocationRight>("Locations", "QORVLUMETRAX", 2, 2, 0));
    session.Locations.push_back(std::make_unique<TLocationRight>("Loop", "L", 110, 2, 110));
    // The location itself is left out: from 103 the way goes to 101 (Alpha), then to 2
    // (Locations), whose parent 0 ends it.
    EXPECT_EQ(session.LocationPath(103), "Locations\\Alpha");
    EXPECT_EQ(session.LocationPath(101), "Locations");
    EXPECT_EQ(session.LocationPath(2), "");
    EXPECT_EQ(session.LocationPath(110), "") << "a location that is its own parent";
    EXPECT_EQ(session.LocationPath(999), "");
}

TEST_P(LocationRightsTest, ThePageListsTheTreeAndSelectsTheLocationOfTheCookie) {
    MakeDispatcher();
    RegisterWebPages(*dispatcher);
    StartServer();
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    auto result = browser.Get("/locations.htm", {{"Cookie", "LOCID=105; CONTENTID=x; QORVSID=" + browser.cookie}});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    const std::string& page = result->body;
    EXPECT_NE(page.find("var iUserID=1;"), std::string::npos);
    // The array follows the session's list 104, 103, 101, 105, 102, so 104 has index 0 and 102 has
    // index 4. The quote is written as an escape so that it cannot end the script's string.
    EXPECT_NE(page.find("aParentNodes[0] = new Array(104,103,'A\\u0027D');"), std::string::npos) << page;
    EXPECT_NE(page.find("aParentNodes[4] = new Array(102,2,'Beta');"), std::string::npos) << "an empty code: the name";
    EXPECT_NE(page.find("<script>iCurrContent=0;</script>"), std::string::npos);
    EXPECT_NE(page.find("<script>SelectNode(105);</script>"), std::string::npos);
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-cache");

    // "abc" is no location number, so the selection of 105 made by the previous request stays in
    // the session.
    result = browser.Get("/locations.htm", {{"Cookie", "LOCID=abc; QORVSID=" + browser.cookie}});
    EXPECT_NE(result->body.find("<script>SelectNode(105);</script>"), std::string::npos) << "a bad cookie changes nothing";
}

QORV_INSTANTIATE_DATABASE_TEST(LocationRightsTest);

}  // namespace
