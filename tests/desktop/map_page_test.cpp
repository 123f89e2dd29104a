/*
 * Drives the Map page inside a real main window and web engine against each configured database. A
 * test first changes rows, then opens the form, waits for the document and acts on it with
 * scripts. A click leaves a request text in the body's action attribute; the page's poll picks it
 * up, clears it and passes it to actionHandler, or to the window when none is set. Everything here
 * depends on the event loop, so waits go through Until, Settle or WaitUntilLoaded, and rows must
 * be written before OpenMap for the first build to show them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWebEngineView>

#include "datastore/values/tag_value_store.h"
#include "desktop/map/map_page.h"
#include "desktop/pages/view/page_view.h"
#include "reportengine/charts/chart_template.h"
#include "tests/desktop/content_page_test.h"

namespace {

using namespace qorv::testing;

// The Map page of location 101 in the web engine, driven by the window's own refresh
// timer (its browser is polled every 100 ms while the page is shown).
class MapPageTest : public ContentPageTest {
protected:
    // With `recordActions` the page's requests are only recorded, not carried out.
    std::unique_ptr<TVardelMainForm> OpenMap(bool recordActions = true) {
        auto form = Open(fixture.administratorName, fixture.administratorPassword, TContentPage::Map);
        // The start-up build would come again once the event loop runs.
        form->StartupTimer.stop();
        form->resize(1100, 700);
        form->show();
        // A plain pointer taken from the form, so a test has to keep the returned form alive while
        // it uses page or Script.
        page = TMapPage::Of(*form);
        EXPECT_NE(page, nullptr);
        if (recordActions) {
            // The lambda writes to the fixture's list, which outlives the form because the form is
            // local to the test body.
            page->actionHandler = [this](const QString& text) {
                actions << text;
                return true;
            };
        }
        return form;
    }
    // Runs the event loop until the condition holds or 20 s passed.
    static bool Until(const std::function<bool()>& condition) {
        // The condition is tried before each pass and once more at the end, so a change made by
        // the last pass still counts even when the time is up.
        QDeadlineTimer deadline(60000);
        while (!condition() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return condition();
    }
    QVariant Script(const QString& script) { return page->View().RunScript(script, 60000); }
    // Waits the full time without a condition. It serves checks that something does not happen,
    // such as a second copy of a request, which Until cannot show.
    void Settle(int milliseconds) {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    TMapPage* page = nullptr;
    QStringList actions;
};

TEST_P(MapPageTest, AClickOnAValueArrivesOnceAndARefreshChangesTheCellInPlace) {
    // Boxes in a grid, most within their limits.
    ExecWith(db, "UPDATE TAGS SET JPGX=40+((TAGID-1001)%3)*200, JPGY=60+((TAGID-1001)/3)*100, LOLOLIM=0, "
                 "HIHILIM=100");
    // The grid formula would put tag 1001 at 40,60; its own position of 20,30 makes the "20px"
    // below belong to this row alone.
    ExecWith(db, "UPDATE TAGS SET JPGX=20, JPGY=30 WHERE TAGID=1001");
    ExecWith(db, "UPDATE LOCATIONS SET MAPX=500, MAPY=450 WHERE LOCID=102");
    // The name holds markup and a quote (doubled for SQL). Reading it back unchanged through
    // textContent shows that the page escaped it: unescaped, the b tags would be parsed and
    // missing from the text.
    ExecWith(db, "UPDATE LOCATIONS SET LOCNAME='Pump <b>O''Neil</b>' WHERE LOCID=102");
    auto form = OpenMap();
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    ASSERT_TRUE(Until([&] { return page->DocumentReady(); }));
    EXPECT_EQ(Script("document.getElementById('TAG1001').style.left").toString(), "20px");
    EXPECT_EQ(Script("document.querySelector('td.LOCNAME').textContent").toString(), "Pump <b>O'Neil</b>");

    Script("document.getElementById('TAGVAL1001').click()");
    ASSERT_TRUE(Until([&] { return !actions.isEmpty(); }));
    // Half a second spans several polls, so a request that was not cleared after being read would
    // be recorded again and the list would hold two entries.
    Settle(500);
    EXPECT_EQ(actions, QStringList{"1;1001"});
    EXPECT_EQ(Script("document.body.getAttribute('action')").toString(), "");

    // A new value is shown without loading the page again.
    Script("window.notReloaded = true");
    StoreTagValue(db, 1001, Now(), 77.25, false, 0);
    page->RefreshMapValues();
    // Looks for the whole part only, which leaves the number of decimals shown for 77.25 open.
    ASSERT_TRUE(Until([&] {
        return Script("document.getElementById('TAGVAL1001').textContent").toString().contains("77");
    }));
    // A property set on window is lost when a new document is loaded, so finding it still there
    // proves that the cell was changed in the existing page.
    EXPECT_TRUE(Script("window.notReloaded === true").toBool());
    Screenshot(*form, "map_page.png");
}

// Covers three ways a frame is refreshed: a report with a ParseXML function is handed new XML in
// place, while a report without one and a chart have their frames loaded again. Requests raised
// inside a report frame travel the same way as those of the Map itself.
TEST_P(MapPageTest, ReportFramesTakeNewXmlAndCarryRequestsAndChartFramesReload) {
    AddChartRow(db, 90, 101, 90, "chart", SaveChartTemplate(TChartTemplate()), 1);
    ExecWith(db, "UPDATE CHARTS SET JPGX=400, JPGY=10, REFRESHRATE=1 WHERE CHARTID=90");
    // The report page keeps what its ParseXML is given.
    AddReportRow(db, 3, 101, 3, "live", "text/html",
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                 "method=\"html\"/><xsl:template match=\"/\"><html><head><script>function ParseXML(x) { "
                 "document.body.setAttribute('data-xml', x); }</script></head><body>live</body></html>"
                 "</xsl:template></xsl:stylesheet>");
    // The rate of 3600, against 1 for the chart and the plain report, keeps a second refresh of
    // this one from falling due, which the exact list of asked ids below relies on.
    ExecWith(db, "UPDATE REPORTS SET DISPLAYMODE=1, JPGX=10, JPGY=300, REFRESHRATE=3600 WHERE REPORTID=3");
    // A plain report page is rendered again and its frame loads the new file.
    AddReportRow(db, 4, 101, 4, "plain", "text/html",
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                 "method=\"html\"/><xsl:template match=\"/\"><html><body>plain</body></html>"
                 "</xsl:template></xsl:stylesheet>");
    ExecWith(db, "UPDATE REPORTS SET DISPLAYMODE=1, JPGX=400, JPGY=300, REFRESHRATE=1 WHERE REPORTID=4");
    // Quotes, an entity, a closing script tag and a backslash would each end or alter a script
    // literal if pasted in as they are. The comparison below therefore shows that the text reaches
    // ParseXML character for character.
    const QString xml = QStringLiteral("<report q=\"'&quot;\">\");alert(1);//</script>\\</report>");
    // Declared before the form, like xml, because the writer below holds references to both and
    // the form is destroyed first.
    QList<int> xmlAsked;
    auto form = OpenMap();
    page->reportXmlWriter = [&](int reportId, QString& text) {
        xmlAsked << reportId;
        text = xml;
        return true;
    };
    ASSERT_EQ(page->ReportItems().size(), 2u);
    ASSERT_EQ(page->ChartItems().size(), 1u);
    // True because the page made by report 3's stylesheet defines ParseXML; report 4 has no such
    // function and is checked as false further down.
    EXPECT_TRUE(page->ReportItems()[0]->ParsesXml);
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    // Counts the chart frame's loads from here on.
    Script("window.chartLoads = 0; document.getElementById('CHART90').addEventListener('load', function () { "
           "window.chartLoads++; });"
           "window.reportLoads = 0; document.getElementById('REP4').addEventListener('load', function () { "
           "window.reportLoads++; });");

    const QString frameXml = "document.getElementById('REP3').contentWindow.document.body.getAttribute('data-xml')";
    ASSERT_TRUE(Until([&] { return Script(frameXml).toString() == xml; }));
    EXPECT_EQ(xmlAsked, QList<int>{3});
    EXPECT_TRUE(page->ReportItems()[0]->Bound);
    ASSERT_TRUE(Until([&] { return Script("window.chartLoads").toInt() >= 1; }));
    EXPECT_TRUE(page->ChartItems()[0]->Bound);
    // A frame that loads a picture gets a document built by the browser around one image. Its
    // natural width is that of the picture, not of the frame, so 400 shows that a chart was really
    // decoded.
    EXPECT_EQ(Script("document.getElementById('CHART90').contentDocument.images[0].naturalWidth").toInt(), 400);
    ASSERT_TRUE(Until([&] { return Script("window.reportLoads").toInt() >= 1; }));
    EXPECT_FALSE(page->ReportItems()[1]->ParsesXml);

    // The Map body's request comes first, the report frame's on the next tick; each once.
    Script("document.getElementById('REP3').contentWindow.document.body.action = '32;1002';"
           "document.body.setAttribute('action', '1;1001');");
    // Both requests were set in a single script, so no poll can fall between them, and the
    // recorded order comes from the page's reading order. The frame holds its request as a
    // property of its body, the Map as an attribute.
    ASSERT_TRUE(Until([&] { return actions.size() >= 2; }));
    Settle(500);
    EXPECT_EQ(actions, (QStringList{"1;1001", "32;1002"}));
}

// A report whose content type names no file extension (none in the row nor in the
// stylesheet, or one the content-type map does not know) is shown rendered, also after
// its frame reloads it; one without a stylesheet shows its XML as text.
TEST_P(MapPageTest, AReportOfUnnamedTypeIsShownRenderedInItsFrame) {
    const QByteArray htmlPage =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
        "method=\"html\"/><xsl:template match=\"/\"><html><body><b>rendered</b></body></html>"
        "</xsl:template></xsl:stylesheet>";
    // One row per case: no type, a type with a charset parameter, and neither type nor stylesheet.
    // The last column is what the browser must report as the type of the loaded frame.
    const struct {
        int id;
        const char* type;
        QByteArray stylesheet;
        const char* shownType;
    } reports[] = {{41, "", htmlPage, "text/html"},
                   {42, "text/html; charset=utf-8", htmlPage, "text/html"},
                   {43, "", QByteArray(), "text/plain"}};
    int left = 0;
    for (const auto& report : reports) {
        AddReportRow(db, report.id, 101, report.id, QStringLiteral("r%1").arg(report.id), report.type,
                     report.stylesheet);
        ExecWith(db, QStringLiteral("UPDATE REPORTS SET DISPLAYMODE=1, JPGX=%1, JPGY=300, REFRESHRATE=1, WIDTH=200, "
                                    "HEIGHT=100 WHERE REPORTID=%2")
                         .arg(left)
                         .arg(report.id));
        // Frames are 200 wide, so steps of 220 place them at 0, 220 and 440 without overlap.
        left += 220;
    }
    auto form = OpenMap();
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    Script("window.reportLoads = 0; document.getElementById('REP41').addEventListener('load', function () { "
           "window.reportLoads++; });");
    ASSERT_TRUE(Until([&] { return Script("window.reportLoads").toInt() >= 1; })) << "reloaded after a refresh";
    for (const auto& report : reports) {
        SCOPED_TRACE(report.id);
        const QString frame = QStringLiteral("document.getElementById('REP%1').contentDocument").arg(report.id);
        // With a refresh rate of 1 a frame may be in the middle of a reload, so its document is
        // awaited before its type and content are read.
        ASSERT_TRUE(Until([&] { return Script(frame + ".readyState").toString() == "complete"; }));
        EXPECT_TRUE(Script(frame + ".contentType").toString().contains(report.shownType))
            << Script(frame + ".contentType").toString().toStdString();
        if (!report.stylesheet.isEmpty()) {
            // The conditional gives an empty text when there is no b element, so the check fails
            // with a readable value instead of a script error.
            EXPECT_EQ(Script(frame + ".querySelector('b') ? " + frame + ".querySelector('b').textContent : ''")
                          .toString(),
                      "rendered");
        }
    }
    Screenshot(*form, "map_page_report_frames.png");
}

TEST_P(MapPageTest, APageWithoutLocationIsWhiteAndAWideMapSitsAtTheLeftEdge) {
    ExecWith(db, "UPDATE LOCATIONS SET MAPRIGHT=3000, MAPBOTTOM=200 WHERE LOCID=101");
    auto form = OpenMap();
    // Lets the resize and show events reach the panel, whose height the next build uses to place
    // the map.
    Settle(100);
    page->BuildMapPage();
    // The map is 3000 wide in a window of 1100. Centring would give a negative position and put
    // its left part out of reach, so it starts at 1.
    EXPECT_EQ(page->BrowserPosition().x(), 1);
    // Lower than the panel: centred in it.
    const int available = std::min(form->screen()->size().height(), form->MapPanel->height());
    EXPECT_EQ(page->BrowserPosition().y(), (available - 200) / 2);
    EXPECT_GT(page->BrowserPosition().y(), 1);
    EXPECT_EQ(page->View().width(), 3000);

    // With nothing selected there is no location to take a size or colour from, and the model
    // falls back to 800 by 600 and white. The closing div directly after the opening one shows
    // that no item was written.
    form->NavTree->setCurrentItem(nullptr);
    page->BuildMapPage();
    EXPECT_EQ(page->Model().width, 800);
    EXPECT_EQ(page->Model().height, 600);
    const QString text = FileText(form->mapPageFileA);
    EXPECT_TRUE(text.contains("width:800px; height:600px; overflow-x:hidden; overflow-y:hidden;"
                              "background-color:#FFFFFF;\">"
                              "</div>"));
}

TEST_P(MapPageTest, APageThatDoesNotAnswerIsBuiltAgainAfterAMinute) {
    auto form = OpenMap();
    TDateTime now = form->mapBuiltAt;
    // The clock reads the local variable by reference, so advancing now moves the page's time
    // without waiting.
    page->clock = [&now] { return now; };
    page->BuildMapPage();
    const TDateTime built = form->mapBuiltAt;
    page->PollMapBrowser();  // asks; the answer needs the event loop
    // Times are in days, hence the division by 86400. The question is 30 s old here and 61 s old
    // after the next step, which crosses the one-minute limit. No events run in between, so no
    // answer can arrive.
    now += 30.0 / 86400;
    page->PollMapBrowser();
    EXPECT_EQ(form->mapBuiltAt, built);
    now += 31.0 / 86400;
    page->PollMapBrowser();
    EXPECT_EQ(form->mapBuiltAt, now);
}

TEST_P(MapPageTest, AClickOnASubLocationMovesThereThroughTheWindowsRequestHandler) {
    // Without the recording handler the request is carried out by the window.
    auto form = OpenMap(false);
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    ASSERT_TRUE(Until([&] { return page->DocumentReady(); }));
    Script("document.querySelector('td.LOCNAME').click()");
    // The selection changes only after a poll has picked up the click, so it has to be awaited.
    ASSERT_TRUE(Until([&] { return form->SelectedLocationId() == 102; }));
    // The new location's page is written.
    EXPECT_TRUE(Until([&] { return page->View().WaitUntilLoaded(1000) && page->Model().locations.empty(); }));
}

TEST_P(MapPageTest, AnAssetFrameRunsNoScriptAndTheWheelScrollsALargeMap) {
    // A height of 3000 is far more than the 700 of the window, which gives the panel something to
    // scroll.
    ExecWith(db, "UPDATE LOCATIONS SET MAPRIGHT=900, MAPBOTTOM=3000 WHERE LOCID=101");
    // The asset would rename the page and copy a local file into it.
    AddAssetRow(db, 230, 101, 230, "page", "text/html",
                "<html><body><script>try { parent.document.title = 'changed'; } catch (e) {}\n"
                "var x = new XMLHttpRequest(); x.onload = function () { parent.document.title = x.responseText; };\n"
                "x.open('GET', 'file:///etc/hostname'); x.send();</script>asset</body></html>",
                1);
    ExecWith(db, "UPDATE DIGITALASSETS SET JPGX=10, JPGY=10, WIDTH=300, HEIGHT=200 WHERE ASSETID=230");
    auto form = OpenMap();
    ASSERT_TRUE(page->View().WaitUntilLoaded(60000));
    ASSERT_TRUE(Until([&] { return page->DocumentReady(); }));
    // Gives both attempts of the asset's script time to act. The title is empty to begin with, so
    // either one succeeding would show up in it.
    Settle(500);
    EXPECT_EQ(Script("document.title").toString(), "");
    EXPECT_TRUE(Script("document.querySelector('iframe[sandbox]') !== null").toBool());
    // The page's own scripts still reach into its frames.
    EXPECT_TRUE(page->DocumentReady());

    // Qt WebEngine takes input in an inner widget, the focus proxy of the view; a wheel event sent
    // to the view itself would not take the path of a real one.
    QWidget* engine = page->View().Browser()->focusProxy();
    ASSERT_NE(engine, nullptr);
    const QPointF at(50, 50);
    // An angle delta of -120 is one notch of a usual wheel towards the user, which scrolls down.
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QWheelEvent wheel(at, engine->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(engine, &wheel);
    EXPECT_GT(form->MapPanel->verticalScrollBar()->value(), 0);
}

// Tests written with TEST_P do not run until their suite is instantiated with parameters.
QORV_INSTANTIATE_DATABASE_TEST(MapPageTest);

}  // namespace
