/*
 * Tests how the player page turns measurements into charts and plays them back. A test starts the
 * main window on a location, puts tags into the four axis lists and calls BuildPlayer, then reads
 * series, axes and controls back from the page. Lists 0 and 1 feed the top window, 2 and 3 the
 * bottom one, and each window plays at its own speed. The page pointer is set by StartPlayer, so
 * that has to run before a tag is chosen. Extra measurements are stored before the chart is built.
 */
#include <gtest/gtest.h>

#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QValueAxis>
#include <cmath>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/player/player_chart.h"
#include "desktop/player/player_page.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/summer_time_zone.h"

namespace {

// The fixture's tags by type: 1002 Level (1), 1004 Counter (3), 1005 Pulse (4), 1006
// State/step (5); each has twelve values, two hours apart, on the day before today.
class PlayerChartTest : public qorv::testing::DesktopWindowTest {
protected:
    void SetUp() override {
        DesktopWindowTest::SetUp();
        // The base SetUp runs first, because the day is looked up in its database.
        day = qorv::testing::FixtureValuesDay(db);
    }
    std::unique_ptr<TVardelMainForm> StartPlayer() {
        auto form = Start(fixture.administratorName, fixture.administratorPassword);
        EXPECT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        // The location is selected before the lists are filled, since they offer the tags of the
        // selected location. The page is a child of the form, so the pointer stored below is good
        // only as long as the form lives.
        if (QTreeWidgetItem* node = form->hooks.FindLocationNode(101)) {
            form->NavTree->setCurrentItem(node);
        }
        form->startOfPeriod = day;
        form->endOfPeriod = day + 1;
        page = form->findChild<TPlayerPage*>();
        form->SetActivePage(TContentPage::Player);
        page->FillPlayerAxisBoxes();
        return form;
    }
    void Choose(int n, int tagId) {
        QComboBox* box = page->AxisBox(n);
        // findData gives -1 for a tag that is not in the list, which leaves the box with nothing
        // selected.
        box->setCurrentIndex(box->findData(tagId));
    }
    void AddValue(int tagId, TDateTime time, double value) {
        TADOQuery query(db);
        query.SetSQL("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:tag, :time, :value)");
        SetQueryParam(query.Parameters, "tag", tagId, false, 0);
        SetQueryParam(query.Parameters, "time", time, true, 0);
        SetQueryParam(query.Parameters, "value", value, false, 0);
        query.ExecSQL();
    }
    static QList<qreal> Xs(const QLineSeries* series) {
        QList<qreal> xs;
        for (const QPointF& p : series->points()) {
            xs << p.x();
        }
        return xs;
    }

    // As a member the zone is set before SetUp runs and stays until the test is over.
    qorv::testing::TSummerTimeZone zone;
    TDateTime day = 0;
    TPlayerPage* page = nullptr;
};

TEST_P(PlayerChartTest, SeriesKindsAxesAndOrderFollowTheTags) {
    // Written out of order, and one Level value below its range (MINRANGE 0).
    AddValue(1002, day + 0.51, -5);
    // This value falls at 00:43, the one above at 12:14 and the Counter's at 23:45. They are
    // stored after the fixture's rows, so the points come out in time order only if the build
    // sorts them.
    AddValue(1002, day + 0.03, 41);
    AddValue(1004, day + 0.99, 1000);
    auto form = StartPlayer();
    Choose(0, 1005);  // Pulse
    Choose(1, 1004);  // Counter
    Choose(2, 1002);  // Level
    page->BuildPlayer();
    TPlayerChart* chart = page->Chart();

    ASSERT_NE(chart->Series(0), nullptr);
    EXPECT_EQ(chart->SeriesKind(0), TPlayerSeriesKind::Bars);
    const QList<QPointF> bars = chart->Series(0)->points();
    ASSERT_EQ(bars.size(), 36);  // up from zero and back for each of the twelve values
    EXPECT_EQ(bars[0].y(), 0);
    EXPECT_GT(bars[1].y(), 30);
    EXPECT_EQ(bars[2].y(), 0);
    EXPECT_EQ(bars[0].x(), bars[2].x());

    EXPECT_EQ(chart->SeriesKind(1), TPlayerSeriesKind::Stairs);
    const QList<QPointF> stairs = chart->Series(1)->points();
    // Twelve stored values and the added one make 13. The first gives one point and each later one
    // two, the held old value and the new one, so 1 + 2 * 12 = 25.
    ASSERT_EQ(stairs.size(), 2 * 13 - 1);
    EXPECT_EQ(stairs[1].x(), stairs[2].x());  // the previous value held until the next time
    EXPECT_EQ(stairs[1].y(), stairs[0].y());
    // The Counter's axis scales itself to its values; the others run MinRange..MaxRange.
    EXPECT_GE(chart->ValueAxis(1)->max(), 1000);
    EXPECT_EQ(chart->ValueAxis(0)->min(), 0);
    EXPECT_EQ(chart->ValueAxis(0)->max(), 100);
    EXPECT_TRUE(chart->ValueAxis(0)->titleText().startsWith("Pressure"));

    EXPECT_EQ(chart->SeriesKind(2), TPlayerSeriesKind::Line);
    const QLineSeries* line = chart->Series(2);
    // Twelve stored values plus two added, less the -5 below the minimum of 0.
    EXPECT_EQ(line->count(), 13);  // the value below the range is not drawn
    for (const QPointF& p : line->points()) {
        EXPECT_GE(p.y(), 0);
    }
    QList<qreal> sorted = Xs(line);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Xs(line), sorted);
    EXPECT_EQ(Xs(chart->Series(1)), [&] {
        QList<qreal> s = Xs(chart->Series(1));
        std::sort(s.begin(), s.end());
        return s;
    }());
    EXPECT_EQ(line->color(), TPlayerChart::AxisColour(2));
    EXPECT_EQ(chart->Series(3), nullptr);
    EXPECT_FALSE(chart->ValueAxis(3)->isVisible());

    // Both windows in use: each time axis shows its window's viewport.
    EXPECT_TRUE(chart->TimeAxis(TPlayerWindow::Top)->isVisible());
    EXPECT_TRUE(chart->TimeAxis(TPlayerWindow::Bottom)->isVisible());
    EXPECT_EQ(chart->TimeAxis(TPlayerWindow::Top)->min(), ToQDateTime(day));
    EXPECT_EQ(chart->TimeAxis(TPlayerWindow::Top)->format(), "d-MMM h'h'");
}

TEST_P(PlayerChartTest, BothWindowsPlayOnTheirOwnTimers) {
    auto form = StartPlayer();
    page->PeriodSpin()->setValue(2);
    page->PeriodBox()->setCurrentIndex(1);  // two hours
    for (int n = 0; n < 4; ++n) {
        Choose(n, 1002 + n);
    }
    page->BuildPlayer();
    const auto& top = page->Controls(TPlayerWindow::Top);
    const auto& bottom = page->Controls(TPlayerWindow::Bottom);
    EXPECT_TRUE(top.forward->isEnabled());
    EXPECT_FALSE(top.back->isEnabled());
    top.fastForward->click();
    top.fastForward->click();
    bottom.forward->click();
    EXPECT_TRUE(form->PlayerTopTimer.isActive());
    EXPECT_TRUE(form->PlayerBottomTimer.isActive());
    // Calling the handler directly gives five steps per window; the real timers add none, as no
    // events are processed here.
    for (int i = 0; i < 5; ++i) {
        page->PlayerTimerTimer(TPlayerWindow::Top);
        page->PlayerTimerTimer(TPlayerWindow::Bottom);
    }
    EXPECT_EQ(top.speed->text(), "4x forward");
    EXPECT_EQ(bottom.speed->text(), "1x forward");
    // At 4x a tick moves the window by 0.04 of its width, so five ticks of a two-hour window make
    // 0.4 hours, or 24 minutes after the start of the day.
    EXPECT_NEAR(page->Viewport().State(TPlayerWindow::Top).start, day + 5 * 0.04 * 2 / 24, 1e-9);
    EXPECT_GT(top.scroll->value(), bottom.scroll->value());
    EXPECT_TRUE(top.stop->isEnabled());
    EXPECT_FALSE(top.scroll->isEnabled());
    EXPECT_EQ(form->settings.playerPeriodFactor, 2);
    EXPECT_EQ(form->settings.playerPeriod, 1);

    QDir().mkpath(QORV_SCREENSHOT_DIR);
    form->resize(1100, 700);
    // The real timers may fire while the window is shown, so the position is checked before this.
    qorv::testing::ShowAndSettle(*form, 100);
    form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/player_both_windows_playing.png");

    // Changing the width pauses both windows; clearing stops both timers.
    page->PeriodSpin()->setValue(3);
    EXPECT_EQ(top.speed->text(), "Paused");
    EXPECT_FALSE(form->PlayerTopTimer.isActive());
    // The width change has paused the bottom window too, so it is started again to give
    // ClearPlayer a running timer to stop.
    bottom.forward->click();
    page->ClearPlayer();
    EXPECT_FALSE(form->PlayerBottomTimer.isActive());
}

TEST_P(PlayerChartTest, OnlyBottomListsDisableTheTopWindowAndShorterListsSelectNothing) {
    auto form = StartPlayer();
    Choose(2, 1002);
    page->AxisBox(3)->setCurrentIndex(10);  // the last tag of location 101
    page->BuildPlayer();
    // isVisibleTo asks whether the view would show if the chart did, so the answer does not depend
    // on the window being on screen.
    EXPECT_FALSE(page->Chart()->View(TPlayerWindow::Top)->isVisibleTo(page->Chart()));
    EXPECT_FALSE(page->Chart()->TimeAxis(TPlayerWindow::Top)->isVisible());
    const auto& top = page->Controls(TPlayerWindow::Top);
    for (QWidget* control : {static_cast<QWidget*>(top.fastBack), static_cast<QWidget*>(top.back),
                             static_cast<QWidget*>(top.stop), static_cast<QWidget*>(top.forward),
                             static_cast<QWidget*>(top.fastForward), static_cast<QWidget*>(top.scroll)}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_TRUE(page->Controls(TPlayerWindow::Bottom).scroll->isEnabled());

    // Location 102 has two tags: position 2 names its second tag, position 10 nothing.
    db->Execute("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, PARID) "
                "SELECT TAGID + 100, 102, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, PARID FROM TAGS "
                "WHERE TAGID IN (1001, 1002)");
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(102));
    // The refill keeps the position in a box and not its tag. Box 2 stood at 2 and now names tag
    // 1102; box 3 stood at 10, which is past the three entries, so it ends at -1.
    page->FillPlayerAxisBoxes();
    EXPECT_EQ(page->AxisBox(2)->count(), 3);
    EXPECT_EQ(page->AxisBox(2)->currentData().toInt(), 1102);
    EXPECT_EQ(page->AxisBox(3)->currentIndex(), -1);
    page->BuildPlayer();
    EXPECT_EQ(page->Chart()->Series(3), nullptr);
    EXPECT_NE(page->Chart()->Series(2), nullptr);
}

QORV_INSTANTIATE_DATABASE_TEST(PlayerChartTest);

}  // namespace
