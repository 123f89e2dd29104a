/*
 * Runs the location picker and the tag picker against the test database by calling their button
 * slots and grid signals directly. Callers and dialogs share plain variables: the constructor gets
 * pointers to a location id, a tag id and a selection, and OK writes the choice back through them.
 * The tests therefore fill these variables first, act on the grids, and then compare the variables
 * with the dialog result. Dialogs opened from inside a dialog are answered by handlers queued in
 * ui.dialogs, and messages collect in ui.messages.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "desktop/tagconfig/pickers/location_selector_dlg.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::ShowAndSettle;
using qorv::testing::TagConfigTest;

class PickersTest : public TagConfigTest {};

// Every node as its depth in dots, its name and id: ".Plant North=101".
QStringList TreeOutline(QTreeWidget* tree) {
    QStringList outline;
    // The iterator walks depth first, a parent before its children, so the list reads like the
    // tree from top to bottom.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        // The ancestors are counted here; a top-level item has no parent and gets no dot.
        for (QTreeWidgetItem* parent = (*it)->parent(); parent; parent = parent->parent()) {
            ++depth;
        }
        outline << QString(depth, QLatin1Char('.')) + (*it)->text(0) + QLatin1Char('=') +
                       (*it)->data(0, Qt::UserRole).toString();
    }
    return outline;
}

// Column 3 holds the tag name; the list follows the row order of the grid.
QStringList GridNames(QTreeWidget* grid) {
    QStringList names;
    for (int row = 0; row < grid->topLevelItemCount(); ++row) {
        names << grid->topLevelItem(row)->text(3);
    }
    return names;
}

// Changing the check state emits itemChanged at once, so the dialog may already have reacted, even
// by taking the tick back, when this returns.
void Check(QTreeWidget* grid, int row, bool checked) {
    grid->topLevelItem(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

TEST_P(PickersTest, LocationSelectorReadsTheTreeByNameAndPreselects) {
    // 102 lies two levels below the root, so preselecting it also requires its parent 101 to be
    // expanded.
    int locationId = 102;
    TLocationSelectorDlg dialog(nullptr, db, &locationId, nullptr);
    EXPECT_EQ(TreeOutline(dialog.NavTree),
              (QStringList{"Locations=2", ".Plant North=101", "..Pump station=102", ".Reservoir=103"}));
    ASSERT_NE(dialog.NavTree->currentItem(), nullptr);
    EXPECT_TRUE(dialog.NavTree->currentItem()->parent()->isExpanded());
    // The second child of the root is Reservoir, hence 103 in the caller's variable after OK.
    dialog.NavTree->setCurrentItem(dialog.NavTree->topLevelItem(0)->child(1));
    dialog.OKBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(locationId, 103);
}

TEST_P(PickersTest, LocationSelectorCopiesTheFirstRootOnlyAndIgnoresOkWithoutSelection) {
    // The tree passed in has two roots, and the outline expected below holds the first root with
    // its child but neither 3 nor 140. The items belong to the tree and go with it.
    QTreeWidget source;
    auto* root = new QTreeWidgetItem(&source, {"Locations"});
    root->setData(0, Qt::UserRole, 2);
    auto* plant = new QTreeWidgetItem(root, {"Plant North"});
    plant->setData(0, Qt::UserRole, 101);
    auto* bin = new QTreeWidgetItem(&source, {"Deleted Items"});
    bin->setData(0, Qt::UserRole, 3);
    auto* old = new QTreeWidgetItem(bin, {"Old plant"});
    old->setData(0, Qt::UserRole, 140);

    // 140 exists in the source but under the second root, 999 exists nowhere; both must leave
    // nothing selected, and OK must then leave the incoming id as it was.
    for (int unknown : {140, 999}) {
        int locationId = unknown;
        TLocationSelectorDlg dialog(nullptr, db, &locationId, &source);
        EXPECT_EQ(TreeOutline(dialog.NavTree), (QStringList{"Locations=2", ".Plant North=101"}));
        EXPECT_TRUE(dialog.NavTree->selectedItems().isEmpty());
        dialog.OKBtnClick();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(locationId, unknown);
    }
}

TEST_P(PickersTest, MultipleChoiceChecksTheFirstTagAndStopsAtTheMaximum) {
    int locationId = 101;
    // 77 is a marker: multiple choice reports through the selection, so this value must come out
    // unchanged at the end.
    int tagId = 77;
    TTagSelection selection(3);
    TTagSelectorDlg dialog(nullptr, db, &locationId, &tagId, QString(), nullptr, &selection, false, false);
    EXPECT_EQ(dialog.locEdit->text(), "PLANT NORTH");
    EXPECT_EQ(GridNames(dialog.tagsGrid).first(), "Angle");
    EXPECT_EQ(dialog.SelectedCntLab->text(), "1 of 3");
    EXPECT_TRUE(dialog.OkBtn->isEnabled());
    // Row 0 is ticked from the start, so rows 2 and 4 make three and the tick on row 5 is taken
    // back.
    Check(dialog.tagsGrid, 2, true);
    Check(dialog.tagsGrid, 4, true);
    Check(dialog.tagsGrid, 5, true);
    EXPECT_EQ(dialog.tagsGrid->topLevelItem(5)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(dialog.SelectedCntLab->text(), "3 of 3");
    // Unticking row 0 leaves two, which makes room for row 5 and brings the count to three again.
    Check(dialog.tagsGrid, 0, false);
    Check(dialog.tagsGrid, 5, true);
    EXPECT_EQ(dialog.SelectedCntLab->text(), "3 of 3");
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    QStringList chosen;
    // The entries come from rows 2, 4 and 5, which is both the grid order and the order of
    // ticking.
    for (const TTagSelectionEntry& entry : selection) {
        chosen << QStringLiteral("%1=%2").arg(entry.tagCode).arg(entry.tagId);
    }
    // Rows by name: Angle, Counter, Digital, Flow, Latitude, Level, ...
    EXPECT_EQ(chosen, (QStringList{"T1003=1003", "T1007=1007", "T1001=1001"}));
    EXPECT_EQ(tagId, 77);
}

TEST_P(PickersTest, SingleChoiceWritesTheFocusedTagOrZeroForNone) {
    for (const bool none : {true, false}) {
        int locationId = 101;
        // 55 is neither 0 nor 1008, so the check at the end shows that the dialog wrote the value.
        int tagId = 55;
        TTagSelection selection;
        // With both last arguments true the grid starts with a None row, and the location button
        // and the count are hidden. The condition takes tags 1001 and 1002 out of the grid.
        TTagSelectorDlg dialog(nullptr, db, &locationId, &tagId, TagsNotInCondition({1001, 1002}), nullptr,
                               &selection, true, true);
        EXPECT_TRUE(dialog.LocBtn->isHidden());
        EXPECT_TRUE(dialog.SelectedCntLab->isHidden());
        const QStringList names = GridNames(dialog.tagsGrid);
        EXPECT_EQ(names.first(), "None");
        EXPECT_FALSE(names.contains("Level"));
        EXPECT_FALSE(dialog.OkBtn->isEnabled());
        // The slot is called although the button is disabled, so it has to refuse by itself when
        // no row is focused.
        dialog.OkBtnClick();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        QTreeWidgetItem* row = dialog.tagsGrid->topLevelItem(none ? 0 : 1);
        dialog.tagsGrid->setCurrentItem(row);
        EXPECT_TRUE(dialog.OkBtn->isEnabled());
        emit dialog.tagsGrid->itemDoubleClicked(row, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(tagId, none ? 0 : 1008);
        // None also produces one entry, with tag id 0. The size is asserted first because the next
        // line indexes the selection.
        ASSERT_EQ(selection.size(), 1);
        EXPECT_EQ(selection[0].tagId, tagId);
    }
}

TEST_P(PickersTest, FailuresAndEmptyLocationsLeaveOkDisabled) {
    // Invalid SQL must give one message, while location 103 simply has no tags and must stay
    // silent. The last case repeats that with a selection instead of a null pointer.
    const struct {
        int locationId;
        const char* condition;
        int selectionCount;
        bool message;
    } cases[] = {
        {101, "NOT VALID SQL (((", 0, true},
        {103, "", 0, false},
        {103, "", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        int locationId = c.locationId;
        int tagId = 0;
        TTagSelection selection(c.selectionCount);
        // Messages are dropped before the dialog is built, since loading the grid in the
        // constructor can already report one.
        ui.messages.clear();
        TTagSelectorDlg dialog(nullptr, db, &locationId, &tagId, QLatin1String(c.condition), nullptr,
                               c.selectionCount ? &selection : nullptr, false, false);
        EXPECT_EQ(dialog.tagsGrid->topLevelItemCount(), 0);
        EXPECT_EQ(ui.messages.size(), c.message ? 1 : 0);
        EXPECT_FALSE(dialog.OkBtn->isEnabled());
    }
}

TEST_P(PickersTest, LocationButtonPicksTheLocationWhoseTagsAreChosen) {
    // 103 has no tags, so whatever the grid shows later belongs to the location picked through the
    // button.
    int locationId = 103;
    int tagId = 0;
    TTagSelection selection(3);
    TTagSelectorDlg dialog(nullptr, db, &locationId, &tagId, QString(), nullptr, &selection, false, false);
    EXPECT_EQ(dialog.tagsGrid->topLevelItemCount(), 0);
    // The handler has to be queued before the click that opens the dialog. A dialog of another
    // class makes the reference cast throw, which fails the test.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& selector = dynamic_cast<TLocationSelectorDlg&>(shown);
        selector.NavTree->setCurrentItem(selector.NavTree->topLevelItem(0)->child(0));
        selector.OKBtnClick();
        return selector.result();
    });
    dialog.LocBtnClick();
    EXPECT_EQ(ui.dialogsRun, QStringList{"TLocationSelectorDlg"});
    EXPECT_EQ(locationId, 101);
    EXPECT_EQ(dialog.locEdit->text(), "PLANT NORTH");
    // After the location change the first row is ticked again, so these two make the three entries
    // expected below.
    Check(dialog.tagsGrid, 1, true);
    Check(dialog.tagsGrid, 2, true);
    ShowAndSettle(dialog, 50);
    dialog.OkBtnClick();
    EXPECT_EQ(selection.size(), 3);
}

QORV_INSTANTIATE_DATABASE_TEST(PickersTest);

}  // namespace
