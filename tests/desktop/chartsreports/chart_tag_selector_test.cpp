/*
 * Opens the tag selector on the fixture's tags, ticks rows in its four axis grids and checks the
 * shared tick limit, the button states and the selection handed back. The dialog works on pointers
 * to the fixture's axes array and to a local location id, so results are read from those after it
 * closes. OkBtnClick fills the selections, while reject leaves them as they were. Rows are
 * addressed by position, so the tests depend on the fixture's tags being sorted by name.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "desktop/chartsreports/dialogs/chart_tag_selector_dlg.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"

namespace {

using qorv::testing::ChartsReportsTest;

class ChartTagSelectorTest : public ChartsReportsTest {
protected:
    // The location id is passed as a pointer and must outlive the returned dialog.
    std::unique_ptr<TChartTagSelectorDlg> Open(int* locationId, bool fixed = false) {
        return std::make_unique<TChartTagSelectorDlg>(nullptr, db, locationId, &axes[0], &axes[1], &axes[2],
                                                      &axes[3], nullptr, fixed);
    }
    static void Tick(TChartTagSelectorDlg& dialog, int axis, int row, bool ticked) {
        dialog.tagsGrids[axis]->topLevelItem(row)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    }
    static bool Ticked(TChartTagSelectorDlg& dialog, int axis, int row) {
        return dialog.tagsGrids[axis]->topLevelItem(row)->checkState(0) == Qt::Checked;
    }
    // Lists an axis as code=id, for example "T1002=1002", so a failed comparison shows both parts.
    QStringList Chosen(int axis) const {
        QStringList chosen;
        for (const TTagSelectionEntry& entry : axes[axis]) {
            chosen << QStringLiteral("%1=%2").arg(entry.tagCode).arg(entry.tagId);
        }
        return chosen;
    }

    TTagSelection axes[kChartAxes];
};

TEST_P(ChartTagSelectorTest, TicksTheFirstTagAndAllowsEightTicksOverAllAxes) {
    int locationId = 101;
    auto dialog = Open(&locationId);
    EXPECT_EQ(dialog->locEdit->text(), "PLANT NORTH");
    // Rows by name: Angle, Counter, Digital, Flow, Latitude, Level, Longitude, ...
    EXPECT_EQ(dialog->tagsGrids[3]->topLevelItem(0)->text(3), "Angle");
    EXPECT_TRUE(Ticked(*dialog, 0, 0));
    EXPECT_FALSE(Ticked(*dialog, 1, 0));
    EXPECT_EQ(dialog->SelectedCntLab->text(), "1 of 8");
    EXPECT_FALSE(dialog->LocBtn->isEnabled());
    EXPECT_TRUE(dialog->OkBtn->isEnabled());
    Tick(*dialog, 0, 0, false);
    EXPECT_TRUE(dialog->LocBtn->isEnabled());
    EXPECT_EQ(dialog->SelectedCntLab->text(), "0 of 8");

    // The same tag on two axes counts twice.
    const int ticks[][2] = {{0, 1}, {1, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {3, 5}, {0, 6}};
    // Each pair is an axis and a row. With the first tick removed above, these eight bring the
    // count from 0 to exactly 8.
    for (const auto& tick : ticks) {
        Tick(*dialog, tick[0], tick[1], true);
    }
    EXPECT_EQ(dialog->SelectedCntLab->text(), "8 of 8");
    // A ninth tick is taken back at once and the count stays at 8; after one tick is released, the
    // same row is accepted.
    Tick(*dialog, 3, 9, true);
    EXPECT_FALSE(Ticked(*dialog, 3, 9));
    EXPECT_EQ(dialog->SelectedCntLab->text(), "8 of 8");
    Tick(*dialog, 1, 1, false);
    EXPECT_EQ(dialog->SelectedCntLab->text(), "7 of 8");
    Tick(*dialog, 3, 9, true);
    EXPECT_TRUE(Ticked(*dialog, 3, 9));

    dialog->OkBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Selections come back in row order within an axis. Axis 1 keeps only row 2, because its row 1
    // was unticked above.
    EXPECT_EQ(Chosen(0), (QStringList{"T1002=1002", "T1009=1009"}));
    EXPECT_EQ(Chosen(1), (QStringList{"T1003=1003"}));
    EXPECT_EQ(Chosen(2), (QStringList{"T1008=1008", "T1004=1004"}));
    EXPECT_EQ(Chosen(3), (QStringList{"T1007=1007", "T1001=1001", "T1010=1010"}));
    EXPECT_EQ(locationId, 101);
}

TEST_P(ChartTagSelectorTest, OffersTagsWithHistoryRightsOrWithoutLogging) {
    // Both tags get the same display right and differ only in LOGFLAGS: 1008 (Angle) with 1
    // disappears, 1002 (Counter) with 0 stays. That leaves nine rows.
    Exec(QStringLiteral("UPDATE TAGS SET DISPLAYRIGHT=255, LOGFLAGS=1 WHERE TAGID=1008"));
    Exec(QStringLiteral("UPDATE TAGS SET DISPLAYRIGHT=255, LOGFLAGS=0 WHERE TAGID=1002"));
    int locationId = 101;
    auto dialog = Open(&locationId);
    QStringList names;
    for (int row = 0; row < dialog->tagsGrids[0]->topLevelItemCount(); ++row) {
        names << dialog->tagsGrids[0]->topLevelItem(row)->text(3);
    }
    EXPECT_FALSE(names.contains("Angle"));
    EXPECT_TRUE(names.contains("Counter"));
    EXPECT_EQ(names.size(), 9);
    EXPECT_EQ(names.first(), "Counter");
}

TEST_P(ChartTagSelectorTest, AnotherLocationRefillsAndResetsTheCount) {
    int locationId = 101;
    // A selection that exists before the dialog opens, to show at the end that cancelling
    // preserves it.
    axes[0] = {{QStringLiteral("KEPT"), 5}};
    auto dialog = Open(&locationId);
    // The location button is enabled only while nothing is ticked, so the count is brought to 0,
    // including one tick set and removed again.
    Tick(*dialog, 0, 0, false);
    Tick(*dialog, 1, 3, true);
    Tick(*dialog, 1, 3, false);
    // Choosing the current location again must not refill the grids, as a refill would tick the
    // first row once more.
    PickLocation(101);
    dialog->LocBtnClick();
    EXPECT_FALSE(Ticked(*dialog, 0, 0));
    PickLocation(103);
    dialog->LocBtnClick();
    EXPECT_EQ(locationId, 103);
    EXPECT_EQ(dialog->locEdit->text(), "RESERVOIR");
    EXPECT_EQ(dialog->tagsGrids[0]->topLevelItemCount(), 0);
    EXPECT_EQ(dialog->SelectedCntLab->text(), "0 of 8");
    EXPECT_FALSE(dialog->OkBtn->isEnabled());
    EXPECT_TRUE(dialog->LocBtn->isEnabled());
    PickLocation(101);
    dialog->LocBtnClick();
    EXPECT_EQ(dialog->SelectedCntLab->text(), "1 of 8");
    EXPECT_TRUE(Ticked(*dialog, 0, 0));
    dialog->reject();
    EXPECT_EQ(Chosen(0), QStringList{"KEPT=5"});
}

TEST_P(ChartTagSelectorTest, FixedLocationHidesTheButton) {
    int locationId = 101;
    auto dialog = Open(&locationId, true);
    // isHidden reports an explicit hide, so it works although the dialog is never shown; isVisible
    // would be false for both widgets.
    EXPECT_TRUE(dialog->LocBtn->isHidden());
    EXPECT_FALSE(dialog->SelectedCntLab->isHidden());
}

QORV_INSTANTIATE_DATABASE_TEST(ChartTagSelectorTest);

}  // namespace
