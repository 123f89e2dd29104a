/*
 * Tests the search dialog on a running main window, logged in as a viewer with limited rights.
 * SetUp fills the tables with rows that should and should not be found and then starts the window;
 * Dialog builds a search dialog that shares the form's searchInfo and takes its time from `now`. A
 * search stores its criteria in searchInfo, so they carry over to the next dialog, and it marks
 * location nodes in the form's tree.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cmath>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/search/search_dialog.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/summer_time_zone.h"

namespace {

// The viewer sees locations 101 and 102 (a visitor there), not 103. Recent values:
// 1002 "Counter" 95 (above its high limit 90), 1003 99 but hidden from visitors, 1004
// "Flow" 30 two days old with a one-day time limit, 1005 "Pressure" 45 half a day old
// with the same limit, 1006 5; a tag "Hidden pump" in location 103; charts and reports in 101 and 103.
class SearchTest : public qorv::testing::DesktopWindowTest {
protected:
    void SetUp() override {
        DesktopWindowTest::SetUp();
        // Noon of the current day, whatever the time of the run, so each age gives a predictable
        // moment: 0.5 is midnight at the start of today and 2 is noon two days ago.
        now = std::floor(Now()) + 0.5;
        db->Execute("DELETE FROM RECENTVALUES");
        const struct {
            int tag;
            double age, value;
        } recent[] = {{1002, 0.1, 95}, {1003, 0.1, 99}, {1004, 2, 30}, {1005, 0.5, 45}, {1006, 0.1, 5}};
        for (const auto& r : recent) {
            TADOQuery query(db);
            query.SetSQL("INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:t, :time, :v)");
            SetQueryParam(query.Parameters, "t", r.tag, false, 0);
            SetQueryParam(query.Parameters, "time", now - r.age, true, 0);
            SetQueryParam(query.Parameters, "v", r.value, false, 0);
            query.ExecSQL();
        }
        db->Execute("UPDATE TAGS SET DISPLAYRIGHT=0 WHERE TAGID=1003");
        // One day: 1004, two days old, is past the limit, and 1005, half a day old, is not.
        db->Execute("UPDATE TAGS SET TIMELIM=1 WHERE TAGID IN (1004, 1005)");
        // Has all twelve role bits set (4095 is 0xFFF), so only its location, 103, can hide it.
        // Its value of 96 is over the limit of 90, so an alarm search would list it if the
        // location were not checked.
        db->Execute("INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, PARID, HILIM) "
                    "SELECT 1101, 103, 'T1101', 'Hidden pump', 1, 1, 4095, PARID, 90 FROM TAGS WHERE TAGID=1002");
        db->Execute("INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                    "SELECT 1101, TIMEOFMEASUREMENT, 96 FROM RECENTVALUES WHERE TAGID=1002");
        db->Execute("INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (1, 101, 1, 'Daily Flow')");
        db->Execute("INSERT INTO CHARTS (CHARTID, LOCID, LINKID, CHARTNAME) VALUES (2, 103, 2, 'Flow reservoir')");
        db->Execute("INSERT INTO REPORTS (REPORTID, LOCID, LINKID, REPORTNAME) VALUES (1, 102, 1, 'Monthly flow')");
        // Read from the database, so that the expected unit and parameter follow the fixture's
        // data.
        TADOQuery query(db);
        query.SetSQL("SELECT PARAMS.PARID, PARAMS.UNIT FROM TAGS, PARAMS WHERE TAGID=1002 AND PARAMS.PARID=TAGS.PARID");
        query.Open();
        parameter = query.Fields(0)->AsInteger();
        unit = query.Fields(1)->AsString();

        form = Start(fixture.viewerName, fixture.viewerPassword);
        ASSERT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
    }

    // The callbacks capture the fixture, and the dialog works on the form's own tree and
    // searchInfo, so it must be destroyed before the form.
    std::unique_ptr<TSearchDlg> Dialog() {
        auto dialog = std::make_unique<TSearchDlg>(
            form.get(), form->database.get(), form->NavTree, form->locationRights, &form->searchInfo,
            [this](int location, int right) { return form->HasLocationDisplayRight(location, right, 15); });
        dialog->Search().Clock = [this] { return now; };
        return dialog;
    }
    // Joins the four columns: name, value, unit or condition, and path. A location hit leaves the
    // middle two empty and reads "Plant North|||Locations\Plant North".
    static QStringList Rows(const TSearchDlg& dialog) {
        QStringList rows;
        for (int i = 0; i < dialog.resultGrid->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = dialog.resultGrid->topLevelItem(i);
            rows << QStringList{row->text(0), row->text(1), row->text(2), row->text(3)}.join('|');
        }
        return rows;
    }
    // The location must have a node in the tree; for the viewer 103 has none.
    int ImageOf(int location) { return form->hooks.FindLocationNode(location)->data(0, kTreeImageRole).toInt(); }

    qorv::testing::TSummerTimeZone zone;
    TDateTime now = 0;
    int parameter = 0;
    QString unit;
    std::unique_ptr<TVardelMainForm> form;
};

TEST_P(SearchTest, EachKindFindsWhatTheUserMaySee) {
    ASSERT_NE(form->hooks.FindLocationNode(102), nullptr);
    ASSERT_EQ(form->hooks.FindLocationNode(103), nullptr);
    const QString north = "Locations\\Plant North";
    const QString pump = north + "\\Pump station";
    // Odd capitals show that case does not matter, and "l10" finds both locations though neither
    // displayed name contains it, so more than that name is matched. Alarm 2 finds Counter, 95
    // over its limit of 90; alarm 4 finds Flow, older than its time limit, and shows the time of
    // its last value instead of the value.
    const struct {
        int kind;
        QString name;
        int alarm;
        QStringList rows;
    } cases[] = {
        {kSearchLocation, "plANT", 0, {"Plant North|||" + north}},
        {kSearchLocation, "l10", 0, {"Plant North|||" + north, "Pump station|||" + pump}},
        {kSearchTag, "hIdDeN", 0, {}},
        {kSearchTag, "PRESS", 0, {"Pressure|||" + north}},
        {kSearchChart, "FLOW", 0, {"Daily Flow|||" + north}},
        {kSearchReport, "flow", 0, {"Monthly flow|||" + pump}},
        {kSearchTagAlarm, {}, 2, {"Counter|95|" + unit + "|" + north}},
        {kSearchTagAlarm, {}, 4,
         {"Flow|" + QLocale::c().toString(ToQDateTime(now - 2), "d-MMM hh:mm") + "|Last time|" + north}},
        {kSearchLocation, "zzz", 0, {}},
    };
    for (const auto& c : cases) {
        form->searchInfo.type = c.kind;
        form->searchInfo.name = c.name;
        form->searchInfo.alarmCondition = c.alarm;
        auto dialog = Dialog();
        ui.messages.clear();
        dialog->SearchBtnClick();
        EXPECT_EQ(Rows(*dialog), c.rows) << c.kind << " " << c.name.toStdString();
        EXPECT_EQ(ui.messages.size(), c.rows.isEmpty() ? 1 : 0) << ui.messages.join("|").toStdString();
        if (!c.rows.isEmpty()) {
            // 101 is marked even when the hit lies in 102 below it, as with the report "Monthly
            // flow".
            EXPECT_EQ(ImageOf(101), c.kind == kSearchTagAlarm ? kImageAlarmHit : kImageHit);
        }
    }
    EXPECT_EQ(ui.messages, QStringList{"Search is complete. There are no results to display!"});
    EXPECT_EQ(ImageOf(101), kImageOrdinary);  // the next search resets the marks

    // An empty name runs nothing and says nothing.
    form->searchInfo.name = "plant";
    auto dialog = Dialog();
    dialog->nameEdit->clear();
    ui.messages.clear();
    dialog->SearchBtnClick();
    EXPECT_EQ(dialog->resultGrid->topLevelItemCount(), 0);
    EXPECT_TRUE(ui.messages.isEmpty());
    // The empty field did not overwrite the stored name.
    EXPECT_EQ(form->searchInfo.name, "plant");
}

TEST_P(SearchTest, ValueBoundsAreOrderedForTheQueryAndKeptAsTyped) {
    form->searchInfo.type = kSearchTagValue;
    auto dialog = Dialog();
    // isHidden also works on a dialog not yet shown, where isVisible would be false for every
    // child.
    EXPECT_FALSE(dialog->ValueGroup->isHidden());
    EXPECT_TRUE(dialog->NameGroup->isHidden());
    // Typed the wrong way round: the query runs from 10 to 50 and finds 30 and 45, but not 5 or
    // 95, while searchInfo keeps 50 and 10.
    dialog->minEdit->setText("50");
    dialog->maxEdit->setText("10");
    dialog->SearchBtnClick();
    EXPECT_EQ(Rows(*dialog), QStringList({"Flow|30|" + unit + "|Locations\\Plant North",
                                          "Pressure|45|" + unit + "|Locations\\Plant North"}));
    EXPECT_EQ(form->searchInfo.parameter, parameter);
    EXPECT_EQ(form->searchInfo.minimum, 50);
    EXPECT_EQ(form->searchInfo.maximum, 10);
    qorv::testing::ShowAndSettle(*dialog, 50);
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    dialog->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/search_dialog_values.png");
    auto reopened = Dialog();
    EXPECT_EQ(reopened->minEdit->text(), "50");
    EXPECT_EQ(reopened->maxEdit->text(), "10");

    // A text that is no number gets a message naming it, and the search still ends with its usual
    // one.
    reopened->minEdit->setText("ten");
    ui.messages.clear();
    reopened->SearchBtnClick();
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_TRUE(ui.messages[0].contains("'ten'"));
    EXPECT_EQ(ui.messages[1], "Search is complete. There are no results to display!");
}

TEST_P(SearchTest, SelectingAHitSelectsItsNodeAndClosesWithOk) {
    form->searchInfo.type = kSearchLocation;
    form->searchInfo.name = "station";
    auto dialog = Dialog();
    qorv::testing::ShowAndSettle(*dialog, 50);
    dialog->SearchBtnClick();
    ASSERT_EQ(dialog->resultGrid->topLevelItemCount(), 1);
    EXPECT_FALSE(dialog->SelectBtn->isEnabled());
    dialog->resultGrid->setCurrentItem(dialog->resultGrid->topLevelItem(0));
    // Setting the current item is not a click, so the handler is called directly.
    dialog->resultGridClick();
    EXPECT_TRUE(dialog->SelectBtn->isEnabled());
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    dialog->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR) + "/search_dialog_results.png");
    dialog->SelectBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(TVardelMainForm::LocationIdOf(form->NavTree->currentItem()), 102);
    // The hit's parent is opened, so that the selected node can be seen.
    EXPECT_TRUE(form->hooks.FindLocationNode(101)->isExpanded());

    auto empty = Dialog();
    // With no row chosen the result stays at Rejected, the value a QDialog starts with.
    empty->SelectBtnClick();
    EXPECT_EQ(empty->result(), QDialog::Rejected);
}

QORV_INSTANTIATE_DATABASE_TEST(SearchTest);

}  // namespace
