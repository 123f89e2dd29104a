// A real browser (headless Chromium) opens a location's map, whose tag boxes follow the
// database, and a report transformed by its stylesheet; from the start page alone, by
// clicking, a user reaches every content page of a location with a period, enters a
// value and a comment and logs out, and a view-only user is offered no entry form.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QUrlQuery>

#include "datastore/schema/database_check.h"
#include "datastore/schema/schema_logs_assets.h"
#include "datastore/schema/schema_reports.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportengine/charts/chart_template.h"
#include "tests/webserver/headless_browser.h"
#include "webserver/core/web_dates.h"
#include "tests/webserver/picture_fixture.h"
#include "webserver/pages/map_page.h"
#include "webserver/pages/web_pages.h"

using namespace qorv::testing;

namespace {

// Adds to the picture fixture what a browser needs: the shipped web files, one tag with a recent
// value of 11.5, and a report with its own stylesheet. The server is not started here, because a
// test may first replace a page handler.
class BrowserContentTest : public PicturePagesTest {
protected:
    void SetUp() override {
        PicturePagesTest::SetUp();
        // The path is empty when no such program is found; the tests then skip themselves.
        browser_ = QStandardPaths::findExecutable("chromium");
        ASSERT_TRUE(CopyShippedWebData(webRoot.path()));
        ASSERT_TRUE(CheckReportsTable(db) && CheckReportQueriesTable(db) && CheckReportParamsTable(db) &&
                    CheckDigitalAssetsTable(db));
        // The low refresh rate lets the map's script fetch new values within the time the browser
        // is given.
        db->Execute("UPDATE locations SET MAPRIGHT=600, MAPBOTTOM=400, MAPCOLOR=16777215, REFRESHRATE=1 WHERE LOCID=101");
        AddTag({1001, 101, "Level", 0, 0, 100, 5, 10, 90, 95});
        Store(db, 11.5);
        // The stylesheet puts the report's name into the element "title" and the query's N into
        // "count", so the test can tell that both the attributes and the data went through the
        // transformation.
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

    // Replaces the tag's recent value: the old row is deleted first, so exactly one remains. It is
    // static and takes the database as a parameter because a page handler without captures calls
    // it with the request's own connection. The query goes back to the database it came from.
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

    // The page must already have a query part, since the login is appended with "&":
    // "map.htm?locid=101" becomes "map.htm?locid=101&user=...". Page and password are filled in by
    // one call, so a percent sign in the page is not taken for a placeholder.
    QString Url(const QString& page) const {
        return QStringLiteral("http://127.0.0.1:%1/%2&user=ADMINISTRATOR&password=%3").arg(port).arg(page, kAdminPassword);
    }

    QString browser_;
};

TEST_P(BrowserContentTest, ABrowserOpensAMapWithLiveValuesAndAReport) {
    if (browser_.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    MakeDispatcher();
    // This comes before SetPageHandler, so that the handler set below is the one in force for
    // map.htm.
    RegisterWebPages(*dispatcher);
    // A value stored right after the map was built shows once the map's script refreshes.
    dispatcher->SetPageHandler("map.htm", [](TIdVardelContext& context, const httplib::Request& request,
                                             httplib::Response& reply, const TPageValues& values) {
        // The order is the point of the test: the page goes out with 11.5 and the row changes
        // afterwards, so 42.5 can reach the browser only through a refresh. Stored first, it would
        // be in the page from the start.
        ServeMapPage(context, values.LocId, request, reply);
        Store(context.Database, 42.5);
    });
    StartServer();
    // The map gets 5000 because its script has to refresh once; the report below shows its data at
    // once and needs only 1000.
    const QString map = DumpDom(browser_, Url("map.htm?locid=101"), 5000);
    EXPECT_TRUE(map.contains("id=\"MAPDIV\"")) << map.toStdString();
    EXPECT_TRUE(map.contains(">42.5</td>")) << map.toStdString();

    const QString report = DumpDom(browser_, Url("report.htm?itemid=20"), 1000);
    EXPECT_TRUE(report.contains("<h1 id=\"title\">Daily</h1>")) << report.toStdString();
    // The report counts the rows of tags, and SetUp added one.
    EXPECT_TRUE(report.contains("<p id=\"count\">1</p>")) << report.toStdString();
}

// Script expressions for the frames of the start page.
const QString kTree = QStringLiteral("document.getElementById('tree').contentDocument");
// These are texts, evaluated anew at each use, so they follow a frame to whichever page it shows
// at that moment.
const QString kContent = QStringLiteral("document.getElementById('content').contentDocument");
// Some content pages hold a frame of their own, "menucontent", and this reaches the document
// inside it. It is built from kContent, which must therefore be defined above it.
const QString kMenuContent = kContent + QStringLiteral(".getElementById('menucontent').contentDocument");

// Every picture of a document and of its frames has loaded as an image (and there is one).
QString PicturesLoaded(const QString& document) {
    // Walks the document and its iframes recursively and collects their images. A broken picture
    // also counts as complete, hence the check for a width above 0. The length is tested because
    // every() is true for an empty list, which would pass a page without pictures.
    return QStringLiteral("(function(d){ var all = []; (function walk(doc){ for (var i = 0; i < doc.images.length; i++)"
                          " all.push(doc.images[i]); var f = doc.getElementsByTagName('iframe');"
                          " for (var j = 0; j < f.length; j++) if (f[j].contentDocument) walk(f[j].contentDocument); })(d);"
                          " return all.length > 0 && all.every(function (p) { return p.complete && p.naturalWidth > 0; });"
                          " })(") +
           document + QStringLiteral(")");
}

// Adds the data behind every button of the start page, and a user who may only view, then starts
// the server. Tests begin at the root address and move on by clicking.
class StartPageTest : public BrowserContentTest {
protected:
    void SetUp() override {
        BrowserContentTest::SetUp();
        // The whole schema is brought up here, since the pages reached by clicking use more tables
        // than the few the base class checks.
        ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
        // Values of the last two days, a chart, and a picture among the digital assets.
        for (int i = 0; i < 48; ++i) AddValue(1001, Now() - (i + 0.5) / 24.0, 20 + i);
        // The series name must be the same in the template and in the chartseries row below, which
        // ties it to query 1.
        TChartTemplate chart;
        TChartSeries series;
        series.Name = "Level";
        chart.Series = {series};
        chart.Bottom.DateTime = true;
        Exec("INSERT INTO charts (CHARTID, LOCID, LINKID, CHARTNAME, DISPLAYMODE, DISPLAYRIGHT, CHARTFILE) "
             "VALUES (10, 101, 10, 'Levels', 0, 4095, :FILE)",
             {{"FILE", SaveChartTemplate(chart)}});
        // The period includes its start and excludes its end, so a value on the border of two
        // adjoining periods belongs to one of them only.
        Exec("INSERT INTO chartqueries (CHARTID, QUERYID, QUERYDATA) VALUES (10, 1, :SQL)",
             {{"SQL", QByteArray("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM measurements WHERE TAGID=1001 "
                                 "AND TIMEOFMEASUREMENT>=:startOfPeriod AND TIMEOFMEASUREMENT<:endOfPeriod")}});
        Exec("INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (10, 1, 'Level')");
        // A real picture is needed: PicturesLoaded accepts only images that the browser can decode
        // to a width above 0.
        QImage photo(64, 48, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        photo.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer writes into png, which is therefore complete only after save() and has to
        // outlive the buffer.
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
        Exec("INSERT INTO DIGITALASSETS (ASSETID, LOCID, LINKID, ORDERNR, ASSETNAME, DISPLAYMODE, DISPLAYRIGHT, "
             "WIDTH, HEIGHT, TIMEOFASSET, CONTENTTYPE, DESCRIPTION, ASSETDATA) VALUES (30, 101, 30, 1, 'Pump photo', 0, "
             "4095, 320, 240, :T_TIME, 'image/png', 'north side', :DATA)",
             {{"T_TIME", Now() - 2}, {"DATA", png}});
        // VIEWER only views the plant.
        AddUser(5, "VIEWER", "V1ew", 2);
        Exec("INSERT INTO locationusers (LOCID, USERID, ACCESSRIGHT) VALUES (101, 5, 1)");
        // The server starts last, once all rows and page handlers are in place.
        MakeDispatcher();
        RegisterWebPages(*dispatcher);
        StartServer();
    }

    // Carries no login, unlike Url(), so that the browser has to answer the server's challenge.
    QString Root() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    // Opens content page `index` by its button; true once `loaded` holds.
    bool OpenPage(THeadlessChromium& chromium, int index, const QString& loaded) {
        // Buttons are numbered from 0: recent values, history, map, player, charts, reports,
        // digital assets. If the click fails, the wait is skipped and the result is false.
        return chromium.Click(QStringLiteral("document.getElementById('page%1')").arg(index)) &&
               chromium.WaitFor(loaded);
    }
    void Shoot(THeadlessChromium& chromium, const QString& name) {
        // A failed screenshot is reported but does not end the walk through the pages.
        EXPECT_TRUE(chromium.Screenshot(QStringLiteral(QORV_SCREENSHOT_DIR "/start-page-") + name + ".png")) << name.toStdString();
    }
    // The content pane's address.
    QString ContentAddress(THeadlessChromium& chromium) {
        return chromium.Evaluate(kContent + ".location.href").toString();
    }
};

// One browser session runs through all steps, each starting from the page the last one left. Most
// waits are ASSERTs, because later clicks would have nothing to act on.
TEST_P(StartPageTest, EveryContentPageOfALocationIsReachedByClickingWithAPeriod) {
    if (browser_.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    THeadlessChromium chromium(browser_);
    ASSERT_TRUE(chromium.Started());
    // The browser's own login dialog (HTTP Digest), answered as a user would.
    chromium.SetCredentials("ADMINISTRATOR", kAdminPassword);
    ASSERT_TRUE(chromium.Navigate(Root()));
    EXPECT_GE(chromium.LoginDialogs(), 1);
    ASSERT_TRUE(chromium.WaitFor(kTree + ".getElementById('L101')"));
    chromium.ClearErrors();  // the first request is answered with the challenge

    // Recent values of the clicked location.
    ASSERT_TRUE(chromium.Click(kTree + ".getElementById('L101')"));
    ASSERT_TRUE(chromium.WaitFor(kContent + ".getElementById('VALUE1001').textContent === '11.5'")) << ContentAddress(chromium).toStdString();
    EXPECT_TRUE(chromium.WaitFor(kContent + ".getElementById('ENTRY1001')")) << "an administrator may enter values";
    Shoot(chromium, "recentvalues");

    // History as a table over the last day (the default period), then in its other forms.
    ASSERT_TRUE(OpenPage(chromium, 1, kContent + ".querySelectorAll('td.TS').length >= 24"))
        << ContentAddress(chromium).toStdString();
    const QUrlQuery history(QUrl(ContentAddress(chromium)).query());
    // The parsed times count in days, so a difference of 1.0 is the default day, and 0.01 allows
    // about 14 minutes. Of the 48 hourly values, those 0.5 to 23.5 hours old fall within it, which
    // gives the 24 rows awaited above.
    const double days = ParseTimestampParam(history.queryItemValue("eop")) -
                        ParseTimestampParam(history.queryItemValue("sop"));
    EXPECT_NEAR(days, 1.0, 0.01) << ContentAddress(chromium).toStdString();
    EXPECT_TRUE(chromium.Evaluate(kContent + ".body.textContent").toString().contains("Level"));
    Shoot(chromium, "history");
    // The script sets the format field and then fetches the address the start page itself would
    // build. The expression ends in a promise, and its text is what is examined.
    for (const char* form : {"txt", "csv", "xls"}) {
        // The address the start page opens for the form, as the browser fetches it.
        const QString text = chromium
                                 .Evaluate(QStringLiteral("document.getElementById('format').value = '%1';"
                                                          "fetch(qorvContentUrl(1, 'history.htm', 101)).then(r => r.text())")
                                               .arg(form))
                                 .toString();
        EXPECT_TRUE(text.contains("Level")) << form << ": " << text.left(300).toStdString();
        // The comparison with std::string is by content; two char pointers would be compared by
        // address. The text forms must have a 2 directly after a carriage return, with no line
        // feed between.
        EXPECT_TRUE(text.contains(form == std::string("xls") ? "<td" : "\r2")) << form;
    }
    // The field would otherwise stay on "xls", and the next step looks for table cells in an HTML
    // page.
    chromium.Evaluate("document.getElementById('format').value = 'htm'");

    // A week: the history follows the chosen period.
    ASSERT_TRUE(chromium.Evaluate("var r = document.getElementById('range'); r.value = '604800';"
                                  "r.dispatchEvent(new Event('change')); true").toBool());
    // The day's table, still on show at first, has about 24 rows, so waiting for 48 cannot be
    // satisfied by the old page. The oldest value is 47.5 hours old, so a week covers them all.
    ASSERT_TRUE(chromium.WaitFor(kContent + ".location.href.indexOf('history.htm') > 0 && " + kContent +
                                 ".readyState === 'complete' && " + kContent + ".querySelectorAll('td.TS').length >= 48"));
    const QUrlQuery week(QUrl(ContentAddress(chromium)).query());
    // The range chosen was 604800 seconds, which is 7 days.
    EXPECT_NEAR(ParseTimestampParam(week.queryItemValue("eop")) - ParseTimestampParam(week.queryItemValue("sop")),
                7.0, 0.01);

    // The map, the player, a chart, a report and a digital asset, each with its pictures.
    ASSERT_TRUE(OpenPage(chromium, 2, kContent + ".getElementById('MAPDIV') && " + kContent +
                                          ".getElementById('TAG1001')"));
    Shoot(chromium, "map");
    ASSERT_TRUE(OpenPage(chromium, 3, kContent + ".getElementById('picture') && " + PicturesLoaded(kContent)));
    // The player's picture must belong to the location's tag, not merely load.
    EXPECT_TRUE(chromium.Evaluate(kContent + ".getElementById('picture').src").toString().contains("tagtl=1001"));
    Shoot(chromium, "player");
    ASSERT_TRUE(OpenPage(chromium, 4, kContent + ".getElementById('itemlist') && " + kMenuContent + " && " +
                                          PicturesLoaded(kMenuContent)));
    // The chart's picture has to carry the start of the period, or it would ignore the range
    // chosen on the start page.
    EXPECT_TRUE(chromium.Evaluate(kMenuContent + ".images[0].src").toString().contains("sop="));
    Shoot(chromium, "charts");
    // The title is written by the report's stylesheet, so finding "Daily" shows that the
    // transformed report reached the inner frame.
    ASSERT_TRUE(OpenPage(chromium, 5, kMenuContent + " && " + kMenuContent + ".getElementById('title') && " +
                                          kMenuContent + ".getElementById('title').textContent === 'Daily'"));
    Shoot(chromium, "reports");
    ASSERT_TRUE(OpenPage(chromium, 6, kMenuContent + " && " + PicturesLoaded(kMenuContent)));
    Shoot(chromium, "digitalassets");

    // The choice of page and location stays across a reload.
    ASSERT_TRUE(chromium.Navigate(Root()));
    // Page 6 was the last one opened, so the fresh start page must come back to it with location
    // 101.
    EXPECT_TRUE(chromium.WaitFor(kContent + ".location.href.indexOf('digitalassetsmenu.htm?locid=101') > 0"))
        << ContentAddress(chromium).toStdString();
    EXPECT_TRUE(chromium.WaitFor("document.getElementById('page6').className === 'selected'"));

    // The trend button draws the last day.
    ASSERT_TRUE(OpenPage(chromium, 0, kContent + ".getElementById('ENTRY1001')"));
    ASSERT_TRUE(chromium.Click(kContent + ".querySelector('td.TREND button')"));
    // The title is checked first, because the recent values page may still be in the frame just
    // after the click.
    ASSERT_TRUE(chromium.WaitFor(kContent + ".title === 'Trend' && " + PicturesLoaded(kContent)));
    EXPECT_TRUE(chromium.Evaluate(kContent + ".images[0].src").toString().contains("sop="));
    Shoot(chromium, "trend");

    // A value and a comment entered by hand.
    ASSERT_TRUE(OpenPage(chromium, 0, kContent + ".getElementById('ENTRY1001')"));
    ASSERT_TRUE(chromium.Click(kContent + ".getElementById('ENTRY1001')"));
    ASSERT_TRUE(chromium.WaitFor(kContent + ".getElementById('VALUE') && " + kContent + ".getElementById('COMMENT')"));
    Shoot(chromium, "editvalue");
    // The click puts the cursor into the field; Type has no target of its own.
    ASSERT_TRUE(chromium.Click(kContent + ".getElementById('VALUE')"));
    ASSERT_TRUE(chromium.Type("42.5"));
    ASSERT_TRUE(chromium.Click(kContent + ".getElementById('btnok')"));
    // The outcome is awaited before the list, since the page returns to the recent values by
    // itself afterwards.
    ASSERT_TRUE(chromium.WaitFor(kContent + ".getElementById('outcome') && " + kContent +
                                 ".getElementById('outcome').textContent === 'The value was stored.'"));
    ASSERT_TRUE(chromium.WaitFor(kContent + ".getElementById('VALUE1001') && " + kContent +
                                 ".getElementById('VALUE1001').textContent === '42.5'"))
        << "back on the recent values, which show the value";
    ASSERT_TRUE(chromium.Click(kContent + ".getElementById('ENTRY1001')"));
    ASSERT_TRUE(chromium.WaitFor(kContent + ".getElementById('COMMENT')"));
    ASSERT_TRUE(chromium.Click(kContent + ".getElementById('COMMENT')"));
    ASSERT_TRUE(chromium.Type("Checked by hand"));
    ASSERT_TRUE(chromium.Click(kContent + ".getElementById('btncomment')"));
    ASSERT_TRUE(chromium.WaitFor(kContent + ".getElementById('outcome') && " + kContent +
                                 ".getElementById('outcome').textContent === 'The comment was stored.'"));
    // Asks the database directly, so the comment is known to be stored and not just reported as
    // stored.
    EXPECT_EQ(CountRows("tagcomments"), 1);
    // Covers everything since ClearErrors above. It stands before the logout, where a refused
    // request is expected.
    EXPECT_TRUE(chromium.Errors().isEmpty()) << chromium.Errors().join("\n").toStdString();

    // Logging out: the server asks for the credentials again.
    const int dialogs = chromium.LoginDialogs();
    // With the old credentials still set, the browser would answer the new challenge and be logged
    // in again at once.
    chromium.SetCredentials(QString(), QString());
    ASSERT_TRUE(chromium.Click("document.getElementById('btnlogout')"));
    EXPECT_TRUE(chromium.WaitFor("document.body && document.body.textContent.indexOf('Unauthorized') >= 0"));
    EXPECT_GT(chromium.LoginDialogs(), dialogs);
}

// The same start page for a user with access right 1: values are shown, but no buttons or links
// for entering values or limits.
TEST_P(StartPageTest, AViewOnlyUserIsOfferedNoEntryForms) {
    if (browser_.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    THeadlessChromium chromium(browser_);
    ASSERT_TRUE(chromium.Started());
    chromium.SetCredentials("VIEWER", "V1ew");
    ASSERT_TRUE(chromium.Navigate(Root()));
    ASSERT_TRUE(chromium.WaitFor(kTree + ".getElementById('L101')"));
    chromium.ClearErrors();
    ASSERT_TRUE(chromium.Click(kTree + ".getElementById('L101')"));
    ASSERT_TRUE(chromium.WaitFor(kContent + ".getElementById('VALUE1001')"));
    // Waits until the page's script has learned that entry is refused. Without this, the checks
    // for missing buttons could pass merely because the script had not run yet.
    ASSERT_TRUE(chromium.WaitFor(kContent + ".defaultView.sValueEntry === 'refused'"));
    EXPECT_FALSE(chromium.Evaluate(kContent + ".querySelector('button.ENTRY') !== null").toBool());
    EXPECT_FALSE(chromium.Evaluate(kContent + ".body.innerHTML.indexOf('EditSetpoints') >= 0").toBool()) << "no limits";
    Shoot(chromium, "viewer");
    // The tag's box must be there first, for the same reason: an unfinished map has no entry links
    // either.
    ASSERT_TRUE(OpenPage(chromium, 2, kContent + ".getElementById('TAG1001')"));
    EXPECT_FALSE(chromium.Evaluate(kContent + ".body.innerHTML.indexOf('EditValue') >= 0").toBool());
    EXPECT_TRUE(chromium.Errors().isEmpty()) << chromium.Errors().join("\n").toStdString();
}

QORV_INSTANTIATE_DATABASE_TEST(BrowserContentTest);
QORV_INSTANTIATE_DATABASE_TEST(StartPageTest);

}  // namespace
