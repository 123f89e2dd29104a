// A real browser (headless Chromium) opens a location's map, whose tag boxes follow the
// database, and a report transformed by its stylesheet.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "datastore/schema/schema_logs_assets.h"
#include "datastore/schema/schema_reports.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "tests/webserver/headless_browser.h"
#include "tests/webserver/picture_fixture.h"
#include "webserver/pages/map_page.h"
#include "webserver/pages/web_pages.h"

using namespace qorv::testing;

namespace {

class BrowserContentTest : public PicturePagesTest {
protected:
    void SetUp() override {
        PicturePagesTest::SetUp();
        browser_ = QStandardPaths::findExecutable("chromium");
        ASSERT_TRUE(CopyShippedWebData(webRoot.path()));
        ASSERT_TRUE(CheckReportsTable(db) && CheckReportQueriesTable(db) && CheckReportParamsTable(db) &&
                    CheckDigitalAssetsTable(db));
        db->Execute("UPDATE locations SET MAPRIGHT=600, MAPBOTTOM=400, MAPCOLOR=16777215, REFRESHRATE=1 WHERE LOCID=101");
        AddTag({1001, 101, "Level", 0, 0, 100, 5, 10, 90, 95});
        Store(db, 11.5);
        Exec("INSERT INTO reports (REPORTID, LINKID, LOCID, DISPLAYRIGHT, REPORTNAME, DISPLAYMODE, CONTENTTYPE, "
             "REPORTFILE) VALUES (20, 0, 101, 4095, 'Daily', 0, '', :XSL)",
             {{"XSL", QByteArray("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                 "<xsl:output method=\"html\" media-type=\"text/html\"/><xsl:template match=\"/report\">"
                                 "<html><body><h1 id=\"title\"><xsl:value-of select=\"@name\"/></h1>"
                                 "<p id=\"count\"><xsl:value-of select=\"datasets/dataset/row/N\"/></p>"
                                 "</body></html></xsl:template></xsl:stylesheet>")}});
        Exec("INSERT INTO reportqueries (REPORTID, QUERYNAME, QUERYDATA) VALUES (20, 'tags', :SQL)",
             {{"SQL", QByteArray("SELECT COUNT(*) AS N FROM tags")}});
    }

    static void Store(TVardelDatabase* database, double value) {
        TADOQuery* query = NewQuery(database, false);
        query->SetSQL("DELETE FROM recentvalues WHERE TAGID=1001");
        query->ExecSQL();
        query->SetSQL("INSERT INTO recentvalues (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (1001, :t, :v)");
        SetQueryParam(query->Parameters, "t", Now(), true, 0);
        SetQueryParam(query->Parameters, "v", value, false, 0);
        query->ExecSQL();
        FreeQuery(database, query);
    }

    QString Url(const QString& page) const {
        return QStringLiteral("http://127.0.0.1:%1/%2&user=ADMINISTRATOR&password=%3").arg(port).arg(page, kAdminPassword);
    }

    QString browser_;
};

TEST_P(BrowserContentTest, ABrowserOpensAMapWithLiveValuesAndAReport) {
    if (browser_.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    MakeDispatcher();
    RegisterWebPages(*dispatcher);
    // A value stored right after the map was built shows once the map's script refreshes.
    dispatcher->SetPageHandler("map.htm", [](TIdVardelContext& context, const httplib::Request& request,
                                             httplib::Response& reply, const TPageValues& values) {
        ServeMapPage(context, values.LocId, request, reply);
        Store(context.Database, 42.5);
    });
    StartServer();
    const QString map = DumpDom(browser_, Url("map.htm?locid=101"), 5000);
    EXPECT_TRUE(map.contains("id=\"MAPDIV\"")) << map.toStdString();
    EXPECT_TRUE(map.contains(">42.5</td>")) << map.toStdString();

    const QString report = DumpDom(browser_, Url("report.htm?itemid=20"), 1000);
    EXPECT_TRUE(report.contains("<h1 id=\"title\">Daily</h1>")) << report.toStdString();
    EXPECT_TRUE(report.contains("<p id=\"count\">1</p>")) << report.toStdString();
}

QORV_INSTANTIATE_DATABASE_TEST(BrowserContentTest);

}  // namespace
