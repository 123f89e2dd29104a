/*
 * Checks the dialogs that show and edit one tag's values over a period, from the rules for dropped
 * markers up to what is stored in the database. The marker rules are called directly on plain
 * numbers. The other tests start from a database fixture, open a dialog on a period around the
 * fixture's day, move markers with synthetic mouse events or call the click handlers, and then
 * read back the grid, the chart, the settings file and the request. A nested modal dialog does not
 * wait for a user: the test queues a callback in the scripted ui first, and that callback works
 * the dialog and returns its result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeAxis>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QTableView>
#include <cmath>

#include "datastore/values/measurement_store.h"
#include "desktop/datatools/charting/tool_chart.h"
#include "desktop/datatools/datatools_components.h"
#include "desktop/datatools/tagdata/data_grid_model.h"
#include "desktop/datatools/tagdata/edit_data_form.h"
#include "desktop/datatools/tagdata/marker_rules.h"
#include "desktop/datatools/tagdata/period_tuner_dlg.h"
#include "desktop/datatools/tagdata/tag_data_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "platform/ini_file.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/window_screenshot.h"

// The tag data dialog and the period tuner on the desktop fixture, driven offscreen
// with the mouse on their charts.
namespace {

using qorv::testing::ShowAndSettle;
using qorv::testing::TScriptedUi;

// Times are plain day numbers here. A dropped left or right marker stops at the cursor instead of
// crossing it, while a dropped cursor is held between the two markers. So left dropped at 16 with
// the cursor at 15 ends at 15, and a cursor dropped at 25 ends on the right marker at 20.
TEST(DataMarkerRules, ClampsAndSnaps) {
    const TDateTime left = 10, right = 20;
    const struct {
        const char* moved;
        TDateTime to, cursor;
        TDateTime left, right, cursorAfter;
    } cases[] = {
        {"left past the cursor", 16, 15, 15, right, 15},
        {"left before the cursor", 12, 15, 12, right, 15},
        {"right before the cursor", 14, 15, left, 15, 15},
        {"cursor past the right marker", 25, 25, left, right, 20},
        {"cursor before the left marker", 5, 5, left, right, 10},
        {"cursor between", 13, 13, left, right, 13},
    };
    for (const auto& c : cases) {
        TDataMarkers markers{left, right, c.cursor};
        const QString moved = QLatin1String(c.moved);
        if (moved.startsWith(QLatin1String("left"))) {
            markers.Left = c.to;
            markers.LeftDropped();
        } else if (moved.startsWith(QLatin1String("right"))) {
            markers.Right = c.to;
            markers.RightDropped();
        } else {
            // For the cursor cases the markers were already built with the cursor at the dropped
            // place, so the column "to" is not read.
            markers.CursorDropped();
        }
        EXPECT_EQ(markers.Left, c.left) << c.moved;
        EXPECT_EQ(markers.Right, c.right) << c.moved;
        EXPECT_EQ(markers.Cursor, c.cursorAfter) << c.moved;
    }
    const QList<TDateTime> times{11, 13, 17};
    TDateTime found = 0;
    // An exact hit counts, otherwise the next later time is taken: 13 gives 13 and 14 gives 17.
    // Past the last time the function returns false, and the result must not be used.
    EXPECT_TRUE(FirstTimeAtOrAfter(times, 13, found));
    EXPECT_EQ(found, 13);
    EXPECT_TRUE(FirstTimeAtOrAfter(times, 14, found));
    EXPECT_EQ(found, 17);  // may lie beyond the right marker
    EXPECT_FALSE(FirstTimeAtOrAfter(times, 18, found));
    // The row search goes the same way but has to name a row for the grid: 12 leads to the time 13
    // in row 1. An empty list has no row and gives -1, which a caller must check before indexing.
    EXPECT_EQ(RowAtOrAfter(times, 12), 1);
    EXPECT_EQ(RowAtOrAfter(times, 18), 2);  // none: the last row
    EXPECT_EQ(RowAtOrAfter({}, 18), -1);

    TTunerMarkers tuner = TTunerMarkers::ForPeriod(10, 20);
    // The tuner shows more than its period so that markers can be dragged outwards. For a length
    // of 10 the margin is 2 on each side, which makes 10 to 20 appear as 8 to 22.
    EXPECT_DOUBLE_EQ(tuner.ShownStart(), 8);
    EXPECT_DOUBLE_EQ(tuner.ShownEnd(), 22);
    // A left tuner marker dropped past the right one is not clamped to it as the data markers are.
    // With right at 15, a drop at 17 goes all the way back to 10.
    tuner.Right = 15;
    tuner.RightDropped();
    tuner.Left = 17;
    tuner.LeftDropped();
    EXPECT_EQ(tuner.Left, 10);  // the period start handed in, not where it came from
    tuner.Left = 15;
    tuner.LeftDropped();
    EXPECT_EQ(tuner.Left, 15);  // both at the same time are accepted
}

// Gives each test a started desktop database, the scripted ui and the day of the fixture's values,
// so that times can be written as day plus a fraction.
class TagDataDialogTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        RegisterDataToolsComponents();
        fixture = qorv::testing::StartFromDesktopFixture(*this);
        // A failed ASSERT in a called function leaves only that function. Without this check
        // SetUp() would go on and read the day from a fixture that did not start.
        ASSERT_FALSE(HasFatalFailure());
        day = qorv::testing::FixtureValuesDay(db);  // the fixture's values: every two hours of that day
    }
    // Presses at one time, moves once and releases at the other, with times turned into viewport
    // points by the chart itself. A drop lands on a whole pixel, so a marker that is neither
    // clamped nor snapped afterwards is only near the wanted time. The chart must have its final
    // size before the call, which is why the tests settle the dialog first.
    static void Drag(TToolChart* chart, TDateTime from, TDateTime to) {
        QWidget* viewport = chart->viewport();
        const QPoint start = chart->ViewportPointOf(from);
        const QPoint end = chart->ViewportPointOf(to);
        QMouseEvent press(QEvent::MouseButtonPress, start, viewport->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers at once and does not take ownership, so the events may live on the
        // stack and the drop has been handled when Drag() returns.
        QApplication::sendEvent(viewport, &press);
        QMouseEvent move(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, viewport->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }
    // Difference in hours, rounded to whole minutes, so that exact comparisons survive the
    // fractions of a day: 0.5 day is 720 minutes and gives exactly 12.
    static double Hours(TDateTime a, TDateTime b) { return std::round((a - b) * 24 * 60) / 60; }

    TScriptedUi ui;
    TLaunchFixture fixture;
    TDateTime day = 0;
};

TEST_P(TagDataDialogTest, DraggingTheLeftMarkerPastTheCursorStartsTheGridAtTheCursor) {
    TDataDlg dialog(nullptr, db, fixture.tagId, day, day + 1, true);
    dialog.resize(900, 500);
    ShowAndSettle(dialog, 100);
    // One value every two hours from 00:00 to 22:00 makes twelve rows, and a value's row is its
    // hour divided by two. That is why 12:00 is row 6 below.
    ASSERT_EQ(dialog.gridModel->rowCount(), 12);
    // The cursor stands at the middle of the period, on the 12:00 value.
    EXPECT_EQ(Hours(dialog.dataCursor->Value, day), 12);
    EXPECT_EQ(dialog.CurrentRow(), 6);
    EXPECT_TRUE(dialog.editBtn->isVisible());
    EXPECT_FALSE(dialog.RebuildBtn->isVisible());

    // The drop at 18:00 lies past the cursor, so the marker stops at 12:00. The values from 12:00
    // to 22:00 remain, six rows. The result can be compared exactly because it is the cursor's
    // time, not that of a pixel.
    Drag(dialog.dataChart, day, day + 18 / 24.0);
    EXPECT_EQ(Hours(dialog.dataMarkerLeft->Value, day), 12);
    ASSERT_EQ(dialog.gridModel->rowCount(), 6);
    EXPECT_EQ(Hours(dialog.gridModel->Rows()[0].Time, day), 12);
    EXPECT_EQ(Hours(dialog.dataAreaLeft->End, day), 12);

    // The cursor dropped beyond the right marker goes onto it and snaps to the next
    // point, which is not in the grid: the grid shows its last row.
    Drag(dialog.dataChart, day + 1, day + 21 / 24.0);
    // With the right marker near 21:00 the grid ends at the 20:00 value. The cursor is first
    // pulled back to the marker and then snaps forward to 22:00, a time that has a point in the
    // chart but no row.
    Drag(dialog.dataChart, dialog.dataCursor->Value, day + 1);
    EXPECT_NEAR(Hours(dialog.dataMarkerRight->Value, day), 21, 0.1);  // a pixel's time
    EXPECT_EQ(Hours(dialog.dataCursor->Value, day), 22);
    EXPECT_EQ(dialog.CurrentRow(), dialog.gridModel->rowCount() - 1);
    qorv::testing::SaveScreenshot(dialog, QStringLiteral("tag_data_narrowed.png"));
}

TEST_P(TagDataDialogTest, ASecondEditClickDuringARunDoesNothing) {
    TDataDlg dialog(nullptr, db, fixture.tagId, day, day + 1, true);
    ShowAndSettle(dialog, 50);
    // A copy, because the run below changes the rows that the grid model holds.
    const std::vector<TMeasurementRow> before = dialog.gridModel->Rows();
    ui.answers.push_back(true);
    ui.dialogs.push_back([](QDialog& shown) {
        auto& form = dynamic_cast<TEditDataForm&>(shown);
        form.offsetRadio->setChecked(true);
        // setChecked() does not emit clicked(), so the handler of the radio buttons is called by
        // hand.
        form.valueRadioClick();
        form.offsetEdit->setText(QStringLiteral("1"));
        form.btnApplyAllClick();
        return form.result();
    });
    int steps = 0;
    // Called from inside the running edit, the moment when a second click or a close could
    // interfere. The button has to be disabled, and reject() must leave the dialog open until the
    // run is over.
    dialog.OnRunStep = [&] {
        ++steps;
        EXPECT_FALSE(dialog.editBtn->isEnabled());
        dialog.editBtn->click();
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
    };
    dialog.editBtnClick();
    // Without at least one step the expectations inside the hook would never have been checked.
    EXPECT_GT(steps, 0);
    EXPECT_EQ(ui.dialogsRun, QStringList{"TEditDataForm"});
    EXPECT_TRUE(dialog.editBtn->isEnabled());
    const std::vector<TMeasurementRow>& after = dialog.gridModel->Rows();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The edit adds 1 and rounds to two decimals, halves upwards. A stored 1.234 becomes
        // 2.234, then floor(223.4 + 0.5) / 100, which is 2.23.
        EXPECT_NEAR(after[i].Value, std::floor((before[i].Value + 1) * 100 + 0.5) / 100, 1e-9);
    }
}

TEST_P(TagDataDialogTest, TheTunerWidensThePeriodSpringsBackAndRemembersTheTagOnOk) {
    // A file left by an earlier run would defeat the later check that OK without a tag writes
    // none.
    QFile::remove(DesktopIniFileName());
    TDialogRequest request;
    request.database = db;
    request.locationId = fixture.locationId;
    // Ten days long, so the axis is expected to reach two days further on both sides, from day -
    // 11 to day + 3.
    request.periodStart = day - 9;
    request.periodEnd = day + 1;
    TDateTime shownStart = 0, shownEnd = 0;
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& tuner = dynamic_cast<TPeriodTunerDlg&>(shown);
        tuner.resize(800, 450);
        ShowAndSettle(tuner, 50);
        // The axis limits are copied out here, before any drag, because the tuner exists only
        // while Show() runs.
        shownStart = FromQDateTime(tuner.dataChart->TimeAxis()->min());
        shownEnd = FromQDateTime(tuner.dataChart->TimeAxis()->max());
        EXPECT_EQ(tuner.TagBox->currentIndex(), -1);
        EXPECT_TRUE(tuner.dataChart->PointTimes().isEmpty());
        // Past the right marker: back to the period start handed in.
        Drag(tuner.dataChart, day - 9, day + 1.5);
        EXPECT_DOUBLE_EQ(tuner.Markers().Left, day - 9);
        // Into the right margin: the period grows.
        Drag(tuner.dataChart, day + 1, day + 2);
        tuner.okBtnClick();
        return tuner.result();
    });
    ASSERT_EQ(DesktopDialogs().Show(QStringLiteral("TPeriodTunerDlg"), request), QDialog::Accepted);
    EXPECT_NEAR(day - 9 - shownStart, 2, 1e-6);
    EXPECT_NEAR(shownEnd - (day + 1), 2, 1e-6);
    EXPECT_DOUBLE_EQ(request.periodStart, day - 9);
    // The new end comes from a pixel. Fourteen days across a chart of at most 800 pixels make one
    // pixel worth 25 minutes or more, and 0.02 day is about 29 minutes.
    EXPECT_NEAR(request.periodEnd, day + 2, 0.02);
    EXPECT_FALSE(QFile::exists(DesktopIniFileName()));  // no tag chosen: nothing written

    // With a tag chosen, OK remembers it for that location.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& tuner = dynamic_cast<TPeriodTunerDlg&>(shown);
        // Choosing the tag loads its points into the chart. The period accepted in the first round
        // still covers the whole fixture day, hence all twelve.
        tuner.TagBox->setCurrentIndex(tuner.TagBox->findData(fixture.tagId));
        EXPECT_EQ(tuner.dataChart->PointTimes().size(), 12);
        tuner.okBtnClick();
        return tuner.result();
    });
    ASSERT_EQ(DesktopDialogs().Show(QStringLiteral("TPeriodTunerDlg"), request), QDialog::Accepted);
    qorv::platform::TIniFile ini(DesktopIniFileName());
    // The default of 0 is what a missing key would give, so a match proves that the tag was
    // written under this location's section.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("LOCATION%1").arg(fixture.locationId), QStringLiteral("periodtag"), 0),
              fixture.tagId);
    EXPECT_EQ(ini.ReadSections().size(), 1);

    // Cancel writes nothing back.
    ui.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    const TDateTime end = request.periodEnd;
    EXPECT_EQ(DesktopDialogs().Show(QStringLiteral("TPeriodTunerDlg"), request), QDialog::Rejected);
    EXPECT_EQ(request.periodEnd, end);
}

TEST_P(TagDataDialogTest, AValueInsertedThroughTheNavigatorIsStoredOnce) {
    TDataDlg dialog(nullptr, db, fixture.tagId, day, day + 1, true);
    ShowAndSettle(dialog, 50);
    dialog.InsertClick();
    ASSERT_TRUE(dialog.inserting);
    // The new value is typed into a pending row of the grid, with the time in column 0 and the
    // value in column 1. Nothing is posted before PostClick().
    const int row = dialog.gridModel->PendingRow();
    ASSERT_GE(row, 0);
    // At the time of an existing value: that value is replaced.
    ASSERT_TRUE(dialog.gridModel->setData(dialog.gridModel->index(row, 0), ToQDateTime(day + 0.5), Qt::EditRole));
    // Only finite numbers are taken as the value.
    for (const QVariant& typed : {QVariant("nan"), QVariant("-inf"), QVariant(std::nan(""))}) {
        // Qt's conversion to double accepts texts such as nan and -inf, so a successful conversion
        // alone is not enough for the model. A refused entry leaves the row pending, and 77.5 can
        // still be typed after it.
        EXPECT_FALSE(dialog.gridModel->setData(dialog.gridModel->index(row, 1), typed, Qt::EditRole)) << qPrintable(typed.toString());
    }
    ASSERT_TRUE(dialog.gridModel->setData(dialog.gridModel->index(row, 1), 77.5, Qt::EditRole));
    dialog.PostClick();
    EXPECT_FALSE(dialog.inserting);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join("; ").toStdString();
    // Still twelve rows and not thirteen: the post at 12:00 went onto the existing record, row 6.
    ASSERT_EQ(dialog.gridModel->rowCount(), 12);
    EXPECT_EQ(dialog.gridModel->Rows()[6].Value, 77.5);
    EXPECT_EQ(dialog.dataChart->PointTimes().size(), 12);

    // A tag id below 1 inserts nothing.
    TDataDlg negative(nullptr, db, -fixture.tagId, day, day + 1, true);
    negative.InsertClick();
    EXPECT_FALSE(negative.inserting);
    EXPECT_EQ(negative.nameEdit->text(), dialog.nameEdit->text());  // read by the absolute id
}

TEST_P(TagDataDialogTest, ValuesAroundTheSpringChangeAreAllShownAndEdited) {
    // Declared before the dialog, so the zone is in force while the dialog loads and is still
    // there when the dialog is destroyed.
    qorv::testing::TSummerTimeZone zone;
    const TDateTime change = EncodeDate(2026, 3, 29);  // 02:00 to 03:00 does not exist
    db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=1002"));
    for (int hour = 0; hour < 6; ++hour) {
        // The values equal their hours. The one at 02:00 has a wall clock time that this zone
        // skips, so a detour through local time could move it onto 03:00 and lose a row.
        ASSERT_TRUE(SaveMeasurement(db, 1002, change + hour / 24.0, hour, 0, 1, 0, 0, false, 0));
    }
    TDataDlg dialog(nullptr, db, 1002, change, change + 0.25, true);
    ShowAndSettle(dialog, 50);
    ASSERT_EQ(dialog.gridModel->rowCount(), 6);
    EXPECT_EQ(dialog.dataChart->PointTimes().size(), 6);
    EXPECT_EQ(Hours(dialog.dataCursor->Value, change), 3);

    ui.answers.push_back(true);
    ui.dialogs.push_back([](QDialog& shown) {
        auto& form = dynamic_cast<TEditDataForm&>(shown);
        form.offsetRadio->setChecked(true);
        form.offsetEdit->setText(QStringLiteral("10"));
        form.btnApplyAllClick();
        return form.result();
    });
    // The right marker stands at 06:00, after the last record, so all six values are edited and 0
    // to 5 become 10 to 15.
    dialog.editBtnClick();
    std::vector<double> values;
    for (const TMeasurementRow& row : dialog.gridModel->Rows()) {
        values.push_back(row.Value);
    }
    EXPECT_EQ(values, (std::vector<double>{10, 11, 12, 13, 14, 15}));

    // The edited record stays current: the next Edit offers it with its time, not a
    // record of 30-Dec-1899.
    ASSERT_EQ(dialog.CurrentRow(), 3);
    QString offeredTime;
    ui.dialogs.push_back([&offeredTime](QDialog& shown) {
        auto& form = dynamic_cast<TEditDataForm&>(shown);
        offeredTime = form.xValueLabel->text();
        // The slope's two value fields are wide enough to type in.
        form.slopeRadio->setChecked(true);
        form.valueRadioClick();
        form.show();
        // Lets the layout settle after the slope fields have appeared; their widths are not final
        // before that.
        QApplication::processEvents();
        EXPECT_GE(form.startEdit->width(), 100);
        EXPECT_GE(form.endEdit->width(), 100);
        qorv::testing::SaveScreenshot(form, QStringLiteral("edit_data_slope.png"));
        return int(QDialog::Rejected);
    });
    dialog.editBtnClick();
    EXPECT_EQ(dialog.CurrentRow(), 3);
    // A TDateTime of zero is 30-Dec-1899, so this text would show that the form was given an empty
    // record.
    EXPECT_FALSE(offeredTime.contains("30-Dec-99")) << qPrintable(offeredTime);
}

// TEST_P bodies run only for the parameters of an instantiation. Without this line just the plain
// marker rules test would run.
QORV_INSTANTIATE_DATABASE_TEST(TagDataDialogTest);

}  // namespace
