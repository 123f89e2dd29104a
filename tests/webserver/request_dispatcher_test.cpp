// The dispatcher through the real server: the page table in its order with its gates,
// the rights, the index and KML entries, the logger gateway, static files.
#include <gtest/gtest.h>

#include <QFile>
#include <mutex>

#include "tests/webserver/web_fixture.h"
#include "webserver/core/request_context.h"
#include "webserver/core/web_dates.h"

using namespace qorv::testing;

namespace {

// Sends real HTTP requests through a running server and checks which page handler ran or, where
// none should run, what came back instead. SetUp builds the dispatcher itself and gives its pages,
// location loader and logger gateway small lambdas that note their call under a mutex; the index
// page keeps its own handler. StartServer then finds that dispatcher in place and listens with it.
// A test sends a request through a Browser and reads the note back with LastCall or LastValues.
// Handlers, MIME types and accounts a test needs are set up before StartServer.
class RequestDispatcherTest : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        // Made here and not left to MakeDispatcher, which only fills in what is still missing: the
        // objects built in SetUp are the ones StartServer uses.
        properties = std::make_unique<TServerProperties>(webRoot.path());
        for (int i = 0; i < db->ExtToMime.Count(); ++i) properties->MimeTypes.Add(db->ExtToMime[i]);
        pool = std::make_unique<TDatabasePool>(testDatabase->ConnectionString());
        pool->BuildPool(db);
        pool->SetWaitLimit(std::chrono::milliseconds(300));
        sessions = std::make_unique<TSessionManager>();
        // The dispatcher is handed plain pointers, so the pool, properties and sessions have to
        // outlive it. StopServer keeps to that by resetting the dispatcher before the sessions and
        // the pool.
        dispatcher = std::make_unique<TRequestDispatcher>(pool.get(), properties.get(), sessions.get(), nullptr, nullptr);
        dispatcher->SetLogonRealm(kRealm);
        for (const TPageEntry& page : dispatcher->Pages()) {
            // Browser::LogIn looks for the text "index page" in the answer to /index.htm, so
            // replacing this handler would make every login in these tests fail.
            if (page.Name == "index.htm") continue;
            // Copied because the lambda lives on in the dispatcher after the loop variable is
            // gone.
            const QString name = page.Name;
            dispatcher->SetPageHandler(name, [this, name](TIdVardelContext&, const httplib::Request&,
                                                          httplib::Response& reply, const TPageValues& values) {
                // Handlers run on the server's threads while the test reads the notes from its
                // own.
                std::lock_guard<std::mutex> lock(mutex_);
                calls_.push_back(name);
                lastValues_ = values;
                reply.set_content("handled " + name.toStdString(), "text/plain");
            });
        }
        // The third argument is the location's id and the fourth the user's right there: 7 has
        // right 1, 8 has right 2 and 9 has right 5. The page table cases below are built on these
        // three; 99 is in none of them.
        dispatcher->SetLocationLoader([](TIdVardelContext&, TVardelSession& session) {
            session.Locations.push_back(std::make_unique<TLocationRight>("Seven", "S7", 7, 1, 2));
            session.Locations.push_back(std::make_unique<TLocationRight>("Eight", "S8", 8, 2, 2));
            session.Locations.push_back(std::make_unique<TLocationRight>("Nine", "S9", 9, 5, 2));
        });
        // Notes GET and POST apart, so a test can tell which kind of request reached the gateway.
        dispatcher->SetLoggerGateway([this](TIdVardelContext&, const httplib::Request&, httplib::Response& reply,
                                            bool post, bool) {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(post ? "gateway POST" : "gateway GET");
            reply.set_content("gateway", "text/plain");
        });
    }

    // The handler that ran for the last request, "" when none.
    QString LastCall() {
        std::lock_guard<std::mutex> lock(mutex_);
        const QString call = calls_.empty() ? QString() : calls_.back();
        // Clearing keeps a request that runs no handler from showing the name left by the one
        // before. If several handlers ran since the last call, only the latest name is returned.
        calls_.clear();
        return call;
    }
    // Unlike LastCall this clears nothing: the values stay until another recording handler runs.
    TPageValues LastValues() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastValues_;
    }

private:
    // Guards both calls_ and lastValues_.
    std::mutex mutex_;
    std::vector<QString> calls_;
    TPageValues lastValues_;
};

// The whole answer for a location the user may not see. The case table checks only its beginning;
// the last line of that test compares it in full.
const std::string kBlankPage =
    "<html><head><script type=\"text/javascript\" src=\"common.js\"></script>"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head><body></body></html>";

TEST_P(RequestDispatcherTest, PagesAreFoundInTableOrderAndPassTheirGates) {
    StartServer();
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("SMITH", "Sm1th"));
    struct Case {
        std::string request;
        const char* handler;  // "" when no handler runs
        const char* body;     // the start of the body when no handler runs
    };
    // Paths match by file name whatever the folder, and .html finds the .htm entry. An entry
    // ending in a dot takes more than one extension: /report.pdf runs "report.", while /report.xml
    // has an entry of its own. The right needed differs by page: location 9 is refused for
    // recentvalues.htm but accepted for map.htm. The location code is found without regard to
    // case, s7 for S7.
    const Case cases[] = {
        {"/recentvalues.htm?locid=7", "recentvalues.htm", ""},
        {"/any/folder/recentvalues.html?locid=7", "recentvalues.htm", ""},
        {"/recentvalues.htm?loccode=s7", "recentvalues.htm", ""},
        {"/recentvalues.htm?locid=8", "", "<html><head><script"},  // right 2
        {"/recentvalues.htm?locid=9", "", "<html><head><script"},  // right 5
        {"/recentvalues.htm?locid=99", "", "<html><head><script"},
        {"/locations.htm", "locations.htm", ""},
        {"/map.htm?locid=9", "map.htm", ""},
        {"/map.jpg?locid=99", "", ""},
        {"/postalarmaction.htm?locid=7", "", ""},  // no messenger: nothing is answered
        {"/trend_fb.jpg?locid=7", "trend_fb.jpg", ""},
        {"/report.pdf", "report.", ""},
        {"/reportx.htm", "reportx.", ""},
        {"/report.xml", "report.xml", ""},
        {"/digitalassetsmenu.htm?locid=7", "digitalassetsmenu.", ""},
        {"/history.csv?locid=7", "history.csv", ""},
        {"/index_fb.htm", "index_fb.htm", ""},
        {"/index.kml", "index.kml", ""},
        {"/", "", "<html>index page"},
        {"/a/../recentvalues.htm?locid=7", "", "<html>index page"},
        {"/myrecentvalues.htm", "", "E004. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto result = browser.Get(c.request);
        // Without a reply the result is empty and the lines below would dereference nothing, so
        // the test stops here.
        ASSERT_TRUE(result);
        // Called for each case, also those without a handler, because it empties the notes for the
        // next one.
        EXPECT_EQ(LastCall().toStdString(), c.handler);
        if (*c.handler) {
            EXPECT_EQ(result->status, 200);
        } else {
            // rfind from position 0 asks whether the body starts with c.body. An empty c.body fits
            // any answer, so for /map.jpg and /postalarmaction.htm only the absence of a handler
            // is checked.
            EXPECT_EQ(result->body.rfind(c.body, 0), 0u) << result->body;
        }
        // No page is meant to be read by other sites' scripts.
        EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
    }
    EXPECT_EQ(browser.Get("/recentvalues.htm?locid=8")->body, kBlankPage);
}

TEST_P(RequestDispatcherTest, KmlClientsLoggersAndPeriodsReachTheirHandlers) {
    StartServer();
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    // The same path gives the index page in the test above; here the User-Agent alone turns it
    // into the KML entry.
    browser.Get("/", {{"User-Agent", "GoogleEarth/7 (kh_lt/LT)"}});
    EXPECT_EQ(LastCall(), "locations.kml");

    Browser logger = NewBrowser();  // no login
    // The GET is told apart by its User-Agent. The POST below sends no such header and still
    // reaches the gateway, and neither needs a session.
    auto result = logger.Get("/upload.htm", {{"User-Agent", "Qorv/2.1"}});
    EXPECT_EQ(LastCall(), "gateway GET");
    EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
    logger.Post("/datacollector/config.cfg", "x=1");
    EXPECT_EQ(LastCall(), "gateway POST");

    browser.Get("/report.htm?sop=20240301&eop=20240302");
    EXPECT_EQ(LastCall(), "report.");
    // Eight digits are read as year, month and day: 20240301 becomes 1 March 2024.
    EXPECT_EQ(LastValues().Sop, EncodeDate(2024, 3, 1));
    EXPECT_EQ(LastValues().Eop, EncodeDate(2024, 3, 2));
    browser.Get("/report.htm?sop=2024");
    // Times count in days, so 1.0 / 1440 allows one minute between the request and this check.
    EXPECT_NEAR(LastValues().Sop, Now(), 1.0 / 1440) << "four digits only: the current time";
}

TEST_P(RequestDispatcherTest, AnExpiredAccountSeesTheExpiredPageExceptAnAdministrator) {
    StartServer();
    Browser user = NewBrowser();
    // User and password in the address log in with the very request that asks for the page. Both
    // accounts expired a day ago and differ in their right, 2 here and 1 for OLDADMIN.
    auto result = user.Get("/chart.htm?user=OLDUSER&password=Old&locid=7");
    EXPECT_EQ(LastCall(), "");
    EXPECT_EQ(result->body, "<html>account expired</html>");
    Browser admin = NewBrowser();
    admin.Get("/chart.htm?user=OLDADMIN&password=Old&locid=7");
    EXPECT_EQ(LastCall(), "chart.htm");
}

TEST_P(RequestDispatcherTest, AFailingPageAnswersE002WithItsMessageEscaped) {
    // Takes the place of the recording handler from SetUp, so this request leaves no note in
    // calls_.
    dispatcher->SetPageHandler("chart.htm", [](TIdVardelContext&, const httplib::Request&, httplib::Response&,
                                               const TPageValues&) { throw std::runtime_error("bad <script>"); });
    StartServer();
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    auto result = browser.Get("/chart.htm");
    EXPECT_EQ(result->status, 200) << "the status stays as it was";
    EXPECT_EQ(result->body, "E002. bad &lt;script&gt;");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-cache");
}

// Static files: the user's profile folder, then profiles/common, then the web root,
// names matched without case; nothing outside the web root.
TEST_P(RequestDispatcherTest, StaticFilesAreLookedUpInProfileCommonAndRootOrder) {
    AddUser(5, "BLUEUSER", "Blue", 2, 0, "blue");
    // The same name in three folders with three contents: the body of the answer tells which
    // folder was used.
    WriteWebFile("profiles/blue/style.css", "profile");
    WriteWebFile("profiles/common/style.css", "common");
    WriteWebFile("profiles/common/only.css", "common only");
    WriteWebFile("style.css", "root");
    WriteWebFile("Scripts/Common.JS", "root script");
    WriteWebFile("light_fb.htm", "no login needed");
    // A link inside the web root whose target lies outside it; asking for it must give 404 like a
    // file that does not exist.
    QFile::link("/etc/hostname", webRoot.path() + "/outside.txt");
    StartServer();

    Browser anonymous = NewBrowser();
    // An ordinary file needs a login, while light_fb.htm on the next line is served without one.
    EXPECT_EQ(anonymous.Get("/style.css")->status, 401);
    EXPECT_EQ(anonymous.Get("/light_fb.htm")->body, "no login needed");

    Browser blue = NewBrowser();
    ASSERT_TRUE(blue.LogIn("BLUEUSER", "Blue"));
    Browser plain = NewBrowser();
    ASSERT_TRUE(plain.LogIn("SMITH", "Sm1th"));
    EXPECT_EQ(blue.Get("/style.css")->body, "profile");
    EXPECT_EQ(plain.Get("/style.css")->body, "common");
    // Asks for ONLY.css although the file is only.css, and finds it in profiles/common because
    // SMITH has no profile folder.
    auto result = plain.Get("/ONLY.css");
    EXPECT_EQ(result->body, "common only");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "max-age=3600, must-revalidate");
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/css");
    EXPECT_EQ(plain.Get("/scripts/common.js")->body, "root script");

    for (const char* missing : {"/missing.css", "/outside.txt", "/profiles/../../x"}) {
        SCOPED_TRACE(missing);
        result = plain.Get(missing);
        // A path with ".." in it gets the index page and not a 404, the same as
        // /a/../recentvalues.htm in the page table test.
        if (std::string(missing) == "/profiles/../../x") {
            EXPECT_EQ(result->body, "<html>index page</html>");
            continue;
        }
        EXPECT_EQ(result->status, 404);
        EXPECT_EQ(result->body.rfind("E004. ", 0), 0u) << result->body;
    }

    // A profile folder is its own user's (and the administrators'): common is everybody's.
    WriteWebFile("profiles/blue/secret.htm", "blue's");
    Browser admin = NewBrowser();
    ASSERT_TRUE(admin.LogIn("ADMINISTRATOR", kAdminPassword));
    // The refused reads ask for one file in three spellings, with other case and with a doubled
    // slash, so the check cannot depend on how the path is written. A refusal looks like a missing
    // file, 404.
    const struct {
        // Pointers, because the session cookie is kept inside each Browser.
        Browser* who;
        const char* path;
        int status;
    } reads[] = {
        {&plain, "/profiles/blue/secret.htm", 404}, {&plain, "/PROFILES/Blue/secret.htm", 404},
        {&plain, "/profiles//blue/secret.htm", 404}, {&plain, "/profiles/common/only.css", 200},
        {&blue, "/profiles/blue/secret.htm", 200},  {&admin, "/profiles/blue/secret.htm", 200},
    };
    for (const auto& r : reads) EXPECT_EQ(r.who->Get(r.path)->status, r.status) << r.path;
}

// A content type from the database cannot add header lines.
TEST_P(RequestDispatcherTest, AContentTypeWithALineBreakAddsNoHeader) {
    // Sent as it stands, the line break would end the Content-Type line and start a second header.
    // The file is still delivered, but under the general type.
    properties->MimeTypes.Add(".evil=text/plain\r\nX-Injected: yes");
    WriteWebFile("file.evil", "data");
    StartServer();
    Browser browser = NewBrowser();
    ASSERT_TRUE(browser.LogIn("ADMINISTRATOR", kAdminPassword));
    auto result = browser.Get("/file.evil");
    EXPECT_EQ(result->body, "data");
    EXPECT_FALSE(result->has_header("X-Injected"));
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
}

QORV_INSTANTIATE_DATABASE_TEST(RequestDispatcherTest);

}  // namespace
