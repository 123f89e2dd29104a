#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QLineSeries>
#include <QScatterSeries>
#include <QScrollBar>
#include <QValueAxis>
#include <cmath>
#include <memory>

#include "datastore/common/location_right.h"
#include "desktop/datatools/datatools_components.h"
#include "desktop/datatools/dataeditor/data_editor_chart.h"
#include "desktop/datatools/dataeditor/data_editor_dlg.h"
#include "desktop/mainwindow/rights/user_rights.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/window_screenshot.h"

// The visual data editor on the desktop fixture, driven offscreen: adding and deleting
// points on the chart, the closing questions, the stored lists and read-only tags.
namespace {

using qorv::testing::Scalar;
using qorv::testing::ShowAndSettle;
using qorv::testing::TScriptedUi;

class DataEditorDialogTest : public qorv::testing::DatabaseTest {
protected:
    // Tags 1001 and 1004 of location 101 hold a value every two hours of `day`.
    void SetUp() override {
        DatabaseTest::SetUp();
        RegisterDataToolsComponents();
        fixture = qorv::testing::StartFromDesktopFixture(*this);
        ASSERT_FALSE(HasFatalFailure());
        day = qorv::testing::FixtureValuesDay(db);
    }
    void StoreRow(int tagId, int mode) {
        db->Execute(QStringLiteral("INSERT INTO DATAEDITORTAGS (DATAEDITORID, TAGID, TAGMODE) VALUES (101, %1, %2)")
                        .arg(tagId)
                        .arg(mode));
    }
    int Count(const QString& sql) { return Scalar(db, sql).toInt(); }
    static void PressKey(QWidget& window, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(&window, &release);
    }
    // The editor on location 101 and `day`, shown at its design size.
    std::unique_ptr<TDataEditorDlg> Open(bool fullRights = true, const QList<TLocationRight*>* rights = nullptr) {
        auto dialog = std::make_unique<TDataEditorDlg>(nullptr, db, nullptr, 101, day, day + 1, fullRights, rights);
        dialog->resize(1000, 547);
        ShowAndSettle(*dialog, 50);
        return dialog;
    }
    static void ShiftClick(TDataEditorDlg& dialog, const QPoint& point) {
        dialog.DataChartMouseUp(point, Qt::ShiftModifier);
    }

    TScriptedUi ui;
    TLaunchFixture fixture;
    TDateTime day = 0;
};

TEST_P(DataEditorDialogTest, ShiftClickAddsOnlyStrictlyInsideThePlotAndThePeriod) {
    StoreRow(1001, 0);
    auto editor = Open();
    TDataEditorDlg& dialog = *editor;
    TDataEditorChart* chart = dialog.DataChart;
    const int before = chart->PointsSeries->count();
    const QRectF area = chart->Chart()->plotArea();
    const QPoint topLeft = chart->mapFromScene(chart->Chart()->mapToScene(area.topLeft()));
    // On the plot's left edge, outside it, and then inside.
    ShiftClick(dialog, QPoint(topLeft.x(), topLeft.y() + 50));
    ShiftClick(dialog, QPoint(topLeft.x() - 10, topLeft.y() + 50));
    EXPECT_EQ(chart->PointsSeries->count(), before);
    const QPoint inside = chart->ViewportPointOf(day + 5 / 24.0, 42);
    ShiftClick(dialog, inside);
    ASSERT_EQ(chart->PointsSeries->count(), before + 1);
    EXPECT_TRUE(dialog.DataTag->Modified);
    EXPECT_EQ(chart->DataLineSeries->count(), before + 1);

    // Zoomed in, a click beyond the visible window's end adds nothing.
    dialog.ZoomInTimeBtnClick();
    ShiftClick(dialog, chart->ViewportPointOf(day + 20 / 24.0, 42));
    EXPECT_EQ(chart->PointsSeries->count(), before + 1);
}

TEST_P(DataEditorDialogTest, RangeModeKeepsTwoAnchorsAndDeletesOnlyVisiblePoints) {
    StoreRow(1001, 0);
    auto editor = Open();
    TDataEditorDlg& dialog = *editor;
    dialog.RangeModeRB->setChecked(true);
    dialog.SingleModeRBClick();
    ASSERT_EQ(ui.messages.size(), 1);  // how to draw a base line
    EXPECT_FALSE(dialog.DelAboveBtn->isEnabled());
    TDataEditorChart* chart = dialog.DataChart;
    ShiftClick(dialog, chart->ViewportPointOf(day + 1 / 24.0, 44));
    ShiftClick(dialog, chart->ViewportPointOf(day + 23 / 24.0, 44));
    ASSERT_EQ(chart->AnchorsSeries->count(), 2);
    EXPECT_TRUE(dialog.DelAboveBtn->isEnabled());
    EXPECT_FALSE(dialog.MergeBtn->isEnabled());  // no reference

    // Two anchors stay.
    dialog.SelectPoint(0);
    PressKey(dialog, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(chart->AnchorsSeries->count(), 2);

    // Delete the points above the base line; answer Yes on OK.
    ui.answers = {true, true};
    dialog.DelAboveBtn->click();
    const int live = chart->PointsSeries->count();
    EXPECT_LT(live, 11);
    dialog.CloseBtn->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=1001")), live + 1);  // + 00:00
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES WHERE TAGID=1001")), 11 - live);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DATAEDITORTAGS WHERE DATAEDITORID=101")), 1);
}

TEST_P(DataEditorDialogTest, CtrlDeleteAndDragInSinglePointMode) {
    StoreRow(1001, 0);
    auto editor = Open();
    TDataEditorDlg& dialog = *editor;
    TDataEditorChart* chart = dialog.DataChart;
    const int before = chart->PointsSeries->count();
    // The first point (02:00) lies outside the window once zoomed into the right half.
    dialog.ZoomInTimeBtnClick();
    dialog.TimeScroll->setValue(100);
    dialog.SelectPoint(0);
    PressKey(dialog, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(chart->PointsSeries->count(), before);
    dialog.ZoomOrgTimeBtnClick();
    PressKey(dialog, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(chart->PointsSeries->count(), before - 1);

    // A dragged data point changes its value only.
    dialog.SelectPoint(1);
    TDataEditorPoint* point = dialog.SelectedPoint;
    ASSERT_NE(point, nullptr);
    const double time = point->Time;
    QPointF moved = chart->PointsSeries->at(1);
    moved.setY(47.123);
    chart->PointsSeries->replace(1, moved);
    dialog.Dragging = true;
    dialog.DataChartMouseUp(QPoint(), Qt::NoModifier);
    EXPECT_FALSE(dialog.Dragging);
    EXPECT_EQ(point->Time, time);
    EXPECT_DOUBLE_EQ(point->Value, 47.12);
    EXPECT_TRUE(point->State & TDataEditorPoint::psChanged);

    // Closing asks; Cancel keeps the window, No loses the edits.
    ui.cancelNext = true;
    dialog.CancelBtn->click();
    EXPECT_TRUE(dialog.isVisible());
    ui.answers = {false};
    dialog.CancelBtn->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(ui.questions.size(), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES")), 0);
}

TEST_P(DataEditorDialogTest, ListsAndRightsPerTag) {
    // Tag 1005 belongs to the pump station, where the user is only an operator.
    db->Execute(QStringLiteral("UPDATE TAGS SET LOCID=102 WHERE TAGID=1005"));
    StoreRow(1001, 0);
    StoreRow(1005, 0);
    StoreRow(1004, 1);
    TLocationRight plant(QStringLiteral("Plant North"), {}, 101, kRightSupervisor, 0);
    TLocationRight pumps(QStringLiteral("Pump station"), {}, 102, kRightOperator, 0);
    const QList<TLocationRight*> rights{&plant, &pumps};
    auto editor = Open(false, &rights);
    TDataEditorDlg& dialog = *editor;
    EXPECT_FALSE(dialog.TagAddBtn->isEnabled());
    EXPECT_FALSE(dialog.RefDelBtn->isEnabled());
    EXPECT_EQ(dialog.RefBox->currentIndex(), 1);  // the one reference is selected
    ASSERT_EQ(dialog.TagBox->count(), 2);
    EXPECT_EQ(dialog.TagBox->item(1)->text(), QStringLiteral("Pump station\\Pressure"));
    EXPECT_EQ(dialog.ActiveTag, dialog.DataTag);  // Level of the plant takes edits
    dialog.TagBox->setCurrentRow(1);
    EXPECT_EQ(dialog.ActiveTag, nullptr);
    ShiftClick(dialog, dialog.DataChart->ViewportPointOf(day + 5 / 24.0, 42));
    EXPECT_FALSE(dialog.DataTag->Modified);

    // Without full rights OK stores nothing.
    db->Execute(QStringLiteral("DELETE FROM DATAEDITORTAGS WHERE TAGID=1004"));
    dialog.CloseBtn->click();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM DATAEDITORTAGS")), 2);
}

TEST_P(DataEditorDialogTest, ScreenshotInRangeModeWithABaseLineAndAReference) {
    // Limits inside the values, so that all four limit bands show.
    db->Execute(QStringLiteral("UPDATE TAGS SET LOLOLIM=36, LOLIM=38, HILIM=43, HIHILIM=45 WHERE TAGID=1001"));
    StoreRow(1001, 0);
    StoreRow(1004, 1);
    auto editor = Open();
    TDataEditorDlg& dialog = *editor;
    dialog.RangeModeRB->setChecked(true);
    dialog.SingleModeRBClick();
    ShiftClick(dialog, dialog.DataChart->ViewportPointOf(day + 3 / 24.0, 41));
    ShiftClick(dialog, dialog.DataChart->ViewportPointOf(day + 20 / 24.0, 43));
    EXPECT_TRUE(dialog.MergeBtn->isEnabled());
    ShowAndSettle(dialog, 50);
    qorv::testing::SaveScreenshot(dialog, QStringLiteral("visual_data_editor.png"));
    ui.answers = {false};
}

// Before a tag is chosen no limit band colours the chart; with one, the value axis
// shows its limit bands whole, the high and high-high ones too.
TEST_P(DataEditorDialogTest, TheChartShowsTheLimitBandsOfTheChosenTagOnly) {
    auto empty = Open();
    ASSERT_EQ(empty->DataTag, nullptr);
    for (TChartBandTool* band : {&empty->DataChart->loLoBand, &empty->DataChart->loBand, &empty->DataChart->hiBand,
                                 &empty->DataChart->hiHiBand}) {
        EXPECT_FALSE(band->Item->isVisible());
    }
    qorv::testing::SaveScreenshot(*empty, QStringLiteral("visual_data_editor_no_tag.png"));
    empty->CloseBtn->click();

    db->Execute(QStringLiteral("UPDATE TAGS SET LOLOLIM=-20, LOLIM=-10, HILIM=90, HIHILIM=95 WHERE TAGID=1001"));
    StoreRow(1001, 0);
    auto editor = Open();
    ASSERT_NE(editor->DataTag, nullptr);
    const double top = editor->DataChart->ValueAxis()->max();
    const double bottom = editor->DataChart->ValueAxis()->min();
    EXPECT_GT(top, 95);
    EXPECT_LT(bottom, -20);
    EXPECT_TRUE(editor->DataChart->hiBand.Item->isVisible());
    EXPECT_TRUE(editor->DataChart->hiHiBand.Item->isVisible());
    qorv::testing::SaveScreenshot(*editor, QStringLiteral("visual_data_editor_limits.png"));
    ui.answers = {false};
}

QORV_INSTANTIATE_DATABASE_TEST(DataEditorDialogTest);

}  // namespace
