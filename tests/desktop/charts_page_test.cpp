/*
 * Checks the Charts page from the stored rows to the drawn chart, through a real main window on a
 * test database. A chart is stored in parts: its template, numbered queries, series rows that bind
 * a template series to a query, and parameters. The helpers below build these parts, and the tests
 * add them before opening the window, which lists the charts and draws the first one. Results are
 * read from the template the page shows, the grid, the tables and the messages caught by the
 * fixture. The window shows the first half of yesterday, which decides how many points a query
 * returns.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QtCharts/QChartView>
#include <cmath>

#include "datastore/sql/connection.h"
#include "desktop/content/charts/charts_page.h"
#include "desktop/content/common/content_grid.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "reportengine/charts/stored_chart.h"
#include "tests/desktop/content_page_test.h"
#include "tests/support/hostile_queries.h"

namespace {

using namespace qorv::testing;

// Only %1 is filled in here, with a tag id. The two period names stay in the stored text for the
// page to bind. The start is included and the end is not, so neighbouring periods never share a
// value.
const char* const kPeriodQuery =
    "SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1 AND "
    "TIMEOFMEASUREMENT>=:StartOfPeriod AND TIMEOFMEASUREMENT<:EndOfPeriod ORDER BY TIMEOFMEASUREMENT";

// Without points a series depends on a query to fill it; with points it shows whether a query has
// replaced them.
TChartSeries Series(const QString& name, QList<TChartPoint> points = {}) {
    TChartSeries series;
    series.Name = name;
    series.Points = std::move(points);
    return series;
}

// Packs the series into the stored form of a chart, with dates along the bottom axis. The default
// of 0 points per page leaves the chart unpaged.
QByteArray Template(const QList<TChartSeries>& series, int pointsPerPage = 0, const QString& title = QString()) {
    TChartTemplate chart;
    chart.Title = title;
    chart.Bottom.DateTime = true;
    chart.Series = series;
    chart.PointsPerPage = pointsPerPage;
    return SaveChartTemplate(chart);
}

// The Charts page of a window on the fixture's location 101, whose tags hold a value
// every two hours of yesterday.
class ChartsPageTest : public ContentPageTest {
protected:
    void SetUp() override {
        ContentPageTest::SetUp();
        // Set after the base fixture's own set-up and before a window opens. Half a day with a
        // value every two hours holds six values, at 0, 2, 4, 6, 8 and 10 o'clock.
        periodDays = 0.5;
    }
    void TearDown() override {
        // The chart clock outlives a single test, and the one set below captures the fixture. It
        // must be removed before the fixture is destroyed, or a later chart would call into a dead
        // object.
        SetStoredChartClock({});
        ContentPageTest::TearDown();
    }
    std::unique_ptr<TVardelMainForm> Open(const QString& user, const QString& password, int location = 101) {
        auto form = ContentPageTest::Open(user, password, TContentPage::Charts, location);
        // The page belongs to the returned window, so the member is valid only while the caller
        // keeps that window.
        page = form->findChild<TChartsPage*>();
        return form;
    }
    std::unique_ptr<TVardelMainForm> OpenAdministrator(int location = 101) {
        return Open(fixture.administratorName, fixture.administratorPassword, location);
    }
    QList<int> Ids(TVardelMainForm& form) { return ContentPageTest::Ids(form.chartsGrid); }
    void Focus(TVardelMainForm& form, int chartId) { ContentPageTest::Focus(form.chartsGrid, chartId); }
    int Count(const QString& sql) { return ValueOf(db, sql).toInt(); }
    // Needs an opened window and an index within the template's series. Call it again after
    // another chart was chosen instead of keeping the reference.
    const TChartSeries& Shown(int index) { return page->ShownTemplate().Series.at(index); }

    TChartsPage* page = nullptr;
};

TEST_P(ChartsPageTest, ListingFollowsModeRightAndLocationRight) {
    // Chart 12 differs in its mode and 13 in its right, and each difference alone hides the chart
    // from the viewer. Chart 14 is on location 103 and must not appear for anyone here.
    AddChartRow(db, 11, 101, 11, "shown");
    AddChartRow(db, 12, 101, 12, "map instrument", {}, 1);
    AddChartRow(db, 13, 101, 13, "administrators only", {}, 0, 8);
    AddChartRow(db, 14, 103, 14, "elsewhere");
    {
        auto form = OpenAdministrator();
        EXPECT_EQ(Ids(*form), (QList<int>{11, 12, 13}));
        EXPECT_EQ(form->chartsGrid->headerItem()->text(0), "Chart ID");
    }
    {
        auto viewer = Open(fixture.viewerName, fixture.viewerPassword);
        EXPECT_EQ(Ids(*viewer), QList<int>{11});
    }
    // This right on the location hides even chart 11, whose own right allows the viewer.
    db->Execute("UPDATE LOCATIONUSERS SET ACCESSRIGHT=2 WHERE LOCID=101");
    auto denied = Open(fixture.viewerName, fixture.viewerPassword);
    EXPECT_TRUE(Ids(*denied).isEmpty());
}

TEST_P(ChartsPageTest, SeriesAreBoundByNameToTheQueryAtTheirPosition) {
    // Two series named alike, one bound to query 0 and one beyond the two queries.
    AddChartRow(db, 20, 101, 20, "bindings",
                Template({Series("Level"), Series("LEVEL"), Series("zero", {{1, 1}}), Series("beyond", {{2, 2}}),
                          Series("Second")}));
    // Queries are numbered from 1, and the number in a series row picks one of them. Numbers 0 and
    // 3 match no query here, so those two series must keep the points from their template.
    AddChartQuery(db, 20, 1, QString::fromLatin1(kPeriodQuery).arg(1001));
    AddChartQuery(db, 20, 2, QString::fromLatin1(kPeriodQuery).arg(1002));
    // Names are compared without case, so this one row fills both "Level" and "LEVEL" with the
    // same points.
    AddChartSeries(db, 20, 1, "level");
    AddChartSeries(db, 20, 0, "zero");
    AddChartSeries(db, 20, 3, "beyond");
    AddChartSeries(db, 20, 2, "second");
    auto form = OpenAdministrator();
    // The checks below index into the shown template, so the test must not go on without a chart.
    ASSERT_TRUE(page->ChartShown());
    EXPECT_FALSE(form->ChartPanel->isHidden());
    // The window's first half of yesterday: six values every two hours (start before end).
    EXPECT_EQ(Shown(0).Points.size(), 6);
    EXPECT_EQ(Shown(1).Points, Shown(0).Points);
    EXPECT_DOUBLE_EQ(Shown(0).Points.first().X, yesterday);
    EXPECT_EQ(Shown(2).Points, (QList<TChartPoint>{{1, 1}}));
    EXPECT_EQ(Shown(3).Points, (QList<TChartPoint>{{2, 2}}));
    EXPECT_EQ(Shown(4).Points.size(), 6);
    // Equal point counts alone would not reveal a mix-up of the queries; tag 1002 has to give
    // different points from tag 1001.
    EXPECT_NE(Shown(4).Points, Shown(0).Points);
    ASSERT_EQ(page->Charts().size(), 1);
    // Series without a matching query are drawn as well, so all five reach the chart.
    EXPECT_EQ(page->Charts().first()->series().size(), 5);
    EXPECT_TRUE(form->LegendBox->isEnabled());
    EXPECT_TRUE(form->UserChartPageNavigator->isHidden());
}

TEST_P(ChartsPageTest, LinkedChartDrawsItsDefinitionWithItsOwnParameters) {
    const QString sql = "SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=:TAG AND "
                        "TIMEOFMEASUREMENT>=:StartOfPeriod AND TIMEOFMEASUREMENT<:EndOfPeriod";
    // The definition is on another location, so only the linked chart 31 is listed on 101.
    AddChartRow(db, 30, 103, 30, "definition", Template({Series("Level")}, 0, "Definition title"));
    AddChartQuery(db, 30, 1, sql);
    AddChartSeries(db, 30, 1, "Level");
    AddDefinitionParameter(db, "chartparams", "CHARTID", 30, "TAG", 3, "1001");
    AddChartRow(db, 31, 101, 30, "linked");
    // Both charts set TAG: the definition to 1001 and the linked chart to 1003. The linked chart's
    // own value must win, while the template, query and series come from the definition.
    AddDefinitionParameter(db, "chartparams", "CHARTID", 31, "TAG", 3, "1003");
    auto form = OpenAdministrator();
    ASSERT_EQ(Ids(*form), QList<int>{31});
    EXPECT_EQ(page->ShownTemplate().Title, "Definition title");
    ASSERT_EQ(Shown(0).Points.size(), 6);
    // The period starts at the first stored value, so the earliest value of tag 1003 is also the
    // first point drawn.
    EXPECT_DOUBLE_EQ(Shown(0).Points.first().Y, ValueOf(db, QStringLiteral("SELECT MEASUREDVALUE FROM MEASUREMENTS "
                                                                            "WHERE TAGID=1003 ORDER BY "
                                                                            "TIMEOFMEASUREMENT"))
                                                    .toDouble());
}

TEST_P(ChartsPageTest, FixedPeriodShowsTheLastDaysWhateverTheWindowShows) {
    // At 13:00 today a one-day chart shows yesterday from 13:00 on: hours 14 to 22.
    SetStoredChartClock([this] { return yesterday + 1 + 13.0 / 24; });
    AddChartRow(db, 40, 101, 40, "last day", Template({Series("Level")}), 0, 15, 1);
    AddChartQuery(db, 40, 1, QString::fromLatin1(kPeriodQuery).arg(1001));
    AddChartSeries(db, 40, 1, "Level");
    auto form = OpenAdministrator();
    // One day back from 13:00 leaves the hours 14, 16, 18, 20 and 22, five values. The window's
    // own period would have given six.
    ASSERT_EQ(Shown(0).Points.size(), 5);
    // Times are fractions of a day, so the comparison allows rounding; 1e-6 of a day is less than
    // a tenth of a second.
    EXPECT_NEAR(Shown(0).Points.first().X, yesterday + 14.0 / 24, 1e-6);
}

TEST_P(ChartsPageTest, DeleteMovesIntoTheBinThenRemovesUnlessLinked) {
    AddChartRow(db, 50, 101, 50, "shared", Template({Series("Level")}));
    AddChartRow(db, 51, 103, 50, "link to shared");
    AddChartRow(db, 52, 101, 52, "alone", Template({Series("Level")}));
    // Chart 52 gets a row in each dependent table, so the check at the end finds out whether the
    // final delete cleans all of them.
    AddChartQuery(db, 52, 1, "SELECT 1, 2");
    AddChartSeries(db, 52, 1, "Level");
    AddDefinitionParameter(db, "chartparams", "CHARTID", 52, "P", 3, "1");
    auto form = OpenAdministrator();
    Focus(*form, 50);
    form->RunCommand("ChartDelMenu");
    Focus(*form, 52);
    form->RunCommand("ChartDelMenu");
    EXPECT_TRUE(ui.questions.isEmpty());
    // The first delete only moves a chart to location 3, the deleted items, and asks nothing.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM charts WHERE LOCID=3"), 2);
    EXPECT_TRUE(Ids(*form).isEmpty());

    form->NavTree->setCurrentItem(form->deletedItemsNode);
    ASSERT_EQ(Ids(*form), (QList<int>{50, 52}));
    // One yes for each chart. Chart 50 is confirmed like 52 but has to stay, because chart 51
    // draws its definition through the link.
    ui.answers = {true, true};
    for (int id : {50, 52}) {
        Focus(*form, id);
        form->RunCommand("ChartDelMenu");
    }
    EXPECT_EQ(ui.questions, (QStringList{"Do you really want to delete chart: shared",
                                         "Do you really want to delete chart: alone"}));
    EXPECT_EQ(Ids(*form), QList<int>{50});  // chart 51 still shows its definition
    // Rows left in a dependent table would belong to a chart that no longer exists.
    for (const char* table : {"charts", "chartqueries", "chartseries", "chartparams"}) {
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CHARTID=52").arg(table)), 0) << table;
    }
}

TEST_P(ChartsPageTest, CloneSharesTheDefinitionAndCopiesTheParameters) {
    AddChartRow(db, 60, 101, 60, "source", Template({Series("Level")}));
    AddDefinitionParameter(db, "chartparams", "CHARTID", 60, "TAG", 3, "1001");
    auto form = OpenAdministrator();
    // No focus is needed first: the only chart is already the current row when the window opens.
    form->RunCommand("ChartCloneMenu");
    ASSERT_EQ(Ids(*form), (QList<int>{60, 61}));
    EXPECT_EQ(form->chartsGrid->currentItem()->text(1), "Clone of: source");
    // The list and the stored row agree.
    EXPECT_EQ(ValueOf(db, "SELECT CHARTNAME FROM charts WHERE CHARTID=61").toString(), "Clone of: source");
    // The clone points to 60 for its definition and has an empty template of its own, so later
    // changes to the definition appear in both. Parameters are copied instead, and can then
    // differ.
    EXPECT_EQ(Count("SELECT LINKID FROM charts WHERE CHARTID=61"), 60);
    EXPECT_EQ(ValueOf(db, "SELECT PARVALUE FROM chartparams WHERE CHARTID=61").toString(), "1001");
    EXPECT_TRUE(ValueOf(db, "SELECT CHARTFILE FROM charts WHERE CHARTID=61").toByteArray().isEmpty());

    // Ctrl+Down moves the clone's source below it; the list's order is stored.
    Focus(*form, 60);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::ControlModifier);
    QCoreApplication::sendEvent(form->chartsGrid, &press);
    QCoreApplication::sendEvent(form->chartsGrid, &release);
    EXPECT_EQ(Ids(*form), (QList<int>{61, 60}));
    // Order numbers count from 0 in the grid's order, so moving 60 down gives 61 the number 0 and
    // 60 the number 1.
    EXPECT_EQ(Count("SELECT ORDERNR FROM charts WHERE CHARTID=60"), 1);
    EXPECT_EQ(Count("SELECT ORDERNR FROM charts WHERE CHARTID=61"), 0);

    // A row dropped on another location moves there.
    ASSERT_TRUE(form->hooks.CanDropRow(form->chartsGrid));
    // Calls the drop handler directly in place of a mouse drag. Chart 60 is still the current row
    // and is the one that moves, leaving only the clone.
    form->hooks.DropRow(form->chartsGrid, 103);
    EXPECT_EQ(Count("SELECT LOCID FROM charts WHERE CHARTID=60"), 103);
    EXPECT_EQ(Ids(*form), QList<int>{61});
}

TEST_P(ChartsPageTest, ABrokenChartSaysSoOnceAndAGoodOneClearsTheStatusLine) {
    AddChartRow(db, 70, 101, 70, "broken", "not a template");
    AddChartRow(db, 71, 101, 71, "good", Template({Series("Level")}));
    auto form = OpenAdministrator();
    // The broken chart comes first in the list, so opening the window already draws it and reports
    // the error once.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("not readable")) << ui.messages[0].toStdString();
    // Period steps build the page again: the status line keeps the error, no new box.
    for (const char* step : {"PeriodBackBtn", "PeriodForwardBtn"}) {
        form->RunCommand(step);
        EXPECT_EQ(ui.messages.size(), 1) << step;
        EXPECT_TRUE(form->StatusLabel->text().contains("not readable")) << step;
    }
    // Choosing a chart that can be drawn must remove the old error, or it would seem to belong to
    // this chart.
    Focus(*form, 71);
    EXPECT_TRUE(form->StatusLabel->text().isEmpty()) << form->StatusLabel->text().toStdString();
    // Repeats are held back only while the same chart stays chosen; choosing it anew brings a
    // second message.
    Focus(*form, 70);  // chosen again: said again
    EXPECT_EQ(ui.messages.size(), 2);
}

TEST_P(ChartsPageTest, CloneThatFailsAddsNoRow) {
    AddChartRow(db, 70, 101, 70, "source");
    auto form = OpenAdministrator();
    // Renaming the table makes the clone fail in the database itself, on the window's own
    // connection.
    form->database->Execute("ALTER TABLE charts RENAME TO charts_gone");
    form->RunCommand("ChartCloneMenu");
    // Renamed back before the checks, since a failed ASSERT leaves the test at once and would
    // leave the table missing.
    form->database->Execute("ALTER TABLE charts_gone RENAME TO charts");
    EXPECT_EQ(Ids(*form), QList<int>{70});
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.messages.last().startsWith("Exception : "));
}

TEST_P(ChartsPageTest, PagedChartGetsANavigatorAndTheLegendFollowsTheBox) {
    QList<TChartPoint> points;
    for (int i = 0; i < 25; ++i) {
        // Hourly points that reach past the window's period. No query is bound to the series, so
        // the template's points are shown as they are.
        points.append({yesterday + i / 24.0, double(i)});
    }
    AddChartRow(db, 80, 101, 80, "paged", Template({Series("Level", points)}, 10, "Paged"));
    auto form = OpenAdministrator();
    EXPECT_FALSE(form->UserChartPageNavigator->isHidden());
    // 25 points at 10 per page make pages of 10, 10 and 5.
    ASSERT_EQ(page->PageCount(), 3);
    page->ShowChartPage(2);
    EXPECT_EQ(page->CurrentPage(), 2);
    form->LegendBox->setChecked(false);
    // Changing the box from code does not emit clicked(), so the click handler is called by hand.
    page->LegendBoxClick();
    EXPECT_FALSE(page->Charts().first()->legend()->isVisible());
    form->resize(1000, 700);
    form->show();
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/charts_page.png"));
}

// A stored query that deletes, or tries to leave a lock, setting or file behind, fails
// when a view-only user merely selects the chart, and nothing of it remains.
TEST_P(ChartsPageTest, AStoredQueryThatWritesFailsForAViewerAndLeavesNothingBehind) {
    AddChartRow(db, 90, 101, 90, "hostile", Template({Series("Level")}));
    // A harmless query to begin with; each round of the loop puts a different statement in its
    // place.
    AddChartQuery(db, 90, 1, "SELECT 1");
    AddChartSeries(db, 90, 1, "Level");
    const THostileQueries hostile(*testDatabase, db);
    for (const QString& sql : hostile.Statements()) {
        SCOPED_TRACE(sql.toStdString());
        // Only one query is stored at a time, so the message seen afterwards can be matched to
        // this statement.
        db->Execute("DELETE FROM chartqueries WHERE CHARTID=90");
        AddChartQuery(db, 90, 1, sql);
        ui.messages.clear();
        {
            auto viewer = Open(fixture.viewerName, fixture.viewerPassword);
            ASSERT_EQ(Ids(*viewer), QList<int>{90});
            // Opening the window selects chart 90 and runs its query without any further action.
            // One message is expected: none would mean that the statement went through.
            ASSERT_EQ(ui.messages.size(), 1);
            // Only the plain delete has to fail with the database's refusal to write; the other
            // statements may be stopped with a different error.
            if (sql == THostileQueries::Delete()) {
                EXPECT_TRUE(hostile.IsWriteRefusal(ui.messages[0])) << ui.messages[0].toStdString();
            }
        }
        // Checked once the viewer's window is closed, so whatever is found has outlasted it. Doing
        // this in each round keeps the effects of one statement apart from those of the next.
        hostile.ExpectNothingLeft();
    }
}

// Runs each test above on the databases the macro provides; without it the parameterised tests
// would not be executed.
QORV_INSTANTIATE_DATABASE_TEST(ChartsPageTest);

}  // namespace
