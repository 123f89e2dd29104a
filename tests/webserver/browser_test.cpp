// A real browser (headless Chromium) logs in with the web root's own pages over HTTP and
// HTTPS and reaches the index page.
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_values.h"
#include "tests/support/test_certificate.h"
#include "webserver/core/request_context.h"
#include "webserver/pages/recent_values_page.h"
#include "webserver/pages/web_pages.h"
#include "tests/webserver/headless_browser.h"
#include "tests/webserver/web_fixture.h"

using namespace qorv::testing;

namespace {

// Puts the shipped web files into the server's root folder and looks for the browser. Tests skip
// themselves when browser_ is empty.
class BrowserTest : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        // The base SetUp has to run first, as it prepares the folder the files are copied to.
        ASSERT_TRUE(CopyShippedWebData(webRoot.path()));
        browser_ = QStandardPaths::findExecutable("chromium");
    }
    QString browser_;
};

TEST_P(BrowserTest, ABrowserLogsInOverHttpAndHttpsAndReachesTheIndexPage) {
    if (browser_.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    // The login travels in the address, so no dialog has to be answered. The text starts with the
    // slash and serves both the HTTP and the HTTPS address.
    const QString login = QStringLiteral("/index.htm?user=ADMINISTRATOR&password=") + kAdminPassword;

    StartServer();
    QString page = DumpDom(browser_, QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(login));
    // The element "tree" belongs to the index page, so finding it means that the login was
    // accepted.
    EXPECT_TRUE(page.contains("id=\"tree\"")) << page.toStdString();
    EXPECT_TRUE(page.contains("Log out"));
    // The plain server has to end before the same fixture starts one with HTTPS.
    StopServer();

    // The certificate is made for this run, and its files are written to the test's own web root.
    const TTestCertificate certificate = MakeTestCertificate(webRoot.path());
    TWebListenOptions https;
    https.Https = true;
    https.CertFile = certificate.CertFile;
    https.KeyFile = certificate.KeyFile;
    https.RootCertFile = certificate.CaCertFile;
    StartServer(https);
    // The port is read again here, after the restart, and not kept from the first server.
    page = DumpDom(browser_, QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(login));
    EXPECT_TRUE(page.contains("id=\"tree\"")) << page.toStdString();
}

// The page's script follows the database: a value stored after the page was built shows
// once the page refreshes from recentvalues.xml.
TEST_P(BrowserTest, RecentValuesFollowTheDatabase) {
    if (browser_.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    // The tables must exist before the rows below are inserted; a failed check shows the
    // database's own error.
    for (auto check : {CheckLocationsTable, CheckParamsTable, CheckTagsTable, CheckRecentValuesTable}) {
        ASSERT_TRUE(check(db)) << db->LastError.toStdString();
    }
    db->Execute("INSERT INTO locations (LOCID, PARENTLOCID, LOCNAME, LOCCODE, REFRESHRATE) VALUES (101, 2, 'Plant', 'P', 1)");
    db->Execute("INSERT INTO params (PARID, PARNAME, UNIT) VALUES (901, 'Temperature', 'degC')");
    // The tag joins location 101 and parameter 901. It has one decimal, and its limits run from 0
    // to 100, so 11.5 and 42.5 are both shown as they are and lie within the limits.
    db->Execute("INSERT INTO tags (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, MINRANGE, MAXRANGE, LOLOLIM, "
                "LOLIM, HILIM, HIHILIM, TARGET, TIMELIM, DISPLAYRIGHT, ORDERNR, MODIFICATIONFLAGS) VALUES "
                "(1001, 101, 901, 'T', 'Temp', 0, 1, 0, 100, 0, 0, 100, 100, 0, 0, 255, 1, 0)");
    // Deletes the old row before inserting, so the tag has a single recent value. The database is
    // a parameter because the page handler passes the connection of its request, while the test
    // passes db.
    auto store = [](TVardelDatabase* database, double value) {
        TADOQuery* query = NewQuery(database, false);
        query->SetSQL("DELETE FROM recentvalues WHERE TAGID=1001");
        query->ExecSQL();
        query->SetSQL("INSERT INTO recentvalues (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (1001, :t, :v)");
        SetQueryParam(query->Parameters, "t", Now(), true, 0);
        SetQueryParam(query->Parameters, "v", value, false, 0);
        query->ExecSQL();
        FreeQuery(database, query);
    };
    // The page is built with this value; if the script never refreshed, 11.5 would still be in the
    // cell at the end.
    store(db, 11.5);
    MakeDispatcher();
    RegisterWebPages(*dispatcher);
    // A new value is stored right after the page has been built, before its first refresh.
    dispatcher->SetPageHandler("recentvalues.htm", [&](TIdVardelContext& context, const httplib::Request& request,
                                                       httplib::Response& reply, const TPageValues& values) {
        // The page is served before the new value is stored. The other way round, 42.5 would
        // already be in the page and the test would prove nothing about the refresh.
        ServeRecentValuesPage(context, request, reply, values);
        store(context.Database, 42.5);
    });
    StartServer();
    const QString page = DumpDom(
        browser_,
        QStringLiteral("http://127.0.0.1:%1/recentvalues.htm?locid=101&user=ADMINISTRATOR&password=%2").arg(port).arg(kAdminPassword),
        5000);
    // The whole cell is compared, so a 42.5 elsewhere on the page does not count.
    EXPECT_TRUE(page.contains("<td id=\"VALUE1001\" class=\"VALUE\">42.5</td>")) << page.toStdString();
}

// Runs the tests for each database of the fixture; with PostgreSQL they skip themselves.
QORV_INSTANTIATE_DATABASE_TEST(BrowserTest);

}  // namespace
