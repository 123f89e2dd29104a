/*
 * Checks the tag properties dialog against a test database: how stored columns load into its
 * controls, how the controls steer each other, what the pickers offer and what is left after a
 * cancel. Tests change rows with Exec(), build the dialog with Open(), call its handlers directly
 * and read widgets or tables back. The dialog loads while it is constructed, so rows must be
 * changed before Open(). Dialogs opened from it are answered by handlers that have to be queued in
 * ui.dialogs beforehand, and error messages collect in ui.messages over the whole test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_field_texts.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "tests/desktop/support/tag_dialog_fixture.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

// Reads the top-level rows from top to bottom, so comparing with a list checks the order of the
// rows too.
QStringList TagDlgGridColumn(const QTreeWidget* grid, int column) {
    QStringList texts;
    for (int row = 0; row < grid->topLevelItemCount(); ++row) {
        texts << grid->topLevelItem(row)->text(column);
    }
    return texts;
}

// A partially checked item counts as unchecked.
QList<bool> TagDlgChecks(const QListWidget* list) {
    QList<bool> states;
    for (int row = 0; row < list->count(); ++row) {
        states << (list->item(row)->checkState() == Qt::Checked);
    }
    return states;
}

// Asks for the tab's own visible flag, which also works while the dialog itself was never shown. A
// page that is not in the widget has index -1 and counts as hidden.
bool TagDlgTabShown(const QTabWidget* pages, QWidget* page) {
    return pages->isTabVisible(pages->indexOf(page));
}

// The display lists have six items: item 0 checks all groups, items 1 to 4 are the groups and item
// 5 is Nobody. Item 0 does not stay checked, so it is false even when all four groups are on.
const QList<bool> kTagDlgNobodyOnly{false, false, false, false, false, true};
const QList<bool> kTagDlgAllGroups{false, true, true, true, true, false};

class TagPropertiesTest : public TagConfigTest {
protected:
    // A positive id opens that tag, 0 a new one and a negative id a clone of the tag with that
    // number. Dialogs get the address of the fixture's tagIdOut, so a second Open() in a test
    // changes the number behind the first dialog as well.
    std::unique_ptr<TTagPropDlg> Open(int id, int location = 101) {
        tagIdOut = id;
        return std::make_unique<TTagPropDlg>(nullptr, db, nullptr, &tagIdOut, location, 0.0, 0.0);
    }
    // A picker answer: records the offered tag ids, focuses `pick` (none: 0) and
    // confirms, or cancels when `confirm` is false.
    std::function<int(QDialog&)> Picker(int pick, bool confirm = true, std::function<void()> before = {}) {
        // pick, confirm and before are copied into the handler, since it runs long after Picker()
        // has returned. Only `this` is borrowed, and the fixture outlives the dialogs of its test.
        return [this, pick, confirm, before](QDialog& shown) {
            auto& picker = dynamic_cast<TTagSelectorDlg&>(shown);
            // Recorded before the cancel check, so a cancelled picker also tells what it offered.
            offered = TagDlgGridColumn(picker.tagsGrid, 1);
            if (!confirm) {
                return int(QDialog::Rejected);
            }
            for (int row = 0; row < picker.tagsGrid->topLevelItemCount(); ++row) {
                if (picker.tagsGrid->topLevelItem(row)->text(1) == QString::number(pick)) {
                    picker.tagsGrid->setCurrentItem(picker.tagsGrid->topLevelItem(row));
                    picker.OkBtnClick();
                }
            }
            // Runs after the picker was confirmed but before the tag dialog gets the answer, so a
            // test can change the database between the two.
            if (before) {
                before();
            }
            // With pick 0 the picker's own OK is never called, and Accepted stands for a
            // confirmation without a chosen row. An id that is not in the grid is not confirmed
            // either; the picker's untouched result is returned then.
            return pick ? picker.result() : int(QDialog::Accepted);
        };
    }

    int tagIdOut = 0;
    QStringList offered;
};

// The controls can show less than the columns can hold, so these texts drop the sign, cap or cut
// off. TKeptValue makes up for that when a value is saved unchanged.
TEST(TagFieldTexts, StoredDurationsShowAsTheirControlsCan) {
    using namespace TagFieldTexts;
    // Half a day is 12 hours; the minus sign does not show.
    EXPECT_EQ(DayTimeText(-0.5), "12:00:00");
    // Two days are capped at the 24 hours a time of day can show.
    EXPECT_EQ(DayTimeText(2), "24:00:00");
    // 1/24 of a day is one hour, and 61 of its 86400 seconds are one minute and one second.
    EXPECT_EQ(DayTimeText(1.0 / 24 + 61.0 / 86400), "01:01:01");
    EXPECT_EQ(DaysAndTimeText(1.5), "01-12:00:00");
    EXPECT_EQ(DaysAndTimeText(0), "00-00:00:00");
    // Ages below one day show in hours, others in days, and both are cut rather than rounded: 0.25
    // * 24 = 6, 0.99 * 24 = 23.76 becomes 23, and 1.5 days become 1. The maximum follows the unit:
    // 23 hours, so that a full day has to be given in days, or 3650 days. Age 0 means no limit and
    // leaves the box unchecked.
    const struct {
        double maxAge;
        bool checked, hours;
        int count, maximum;
    } ages[] = {{0, false, false, 0, 3650}, {0.25, true, true, 6, 23}, {0.99, true, true, 23, 23},
                {1.5, true, false, 1, 3650}, {400, true, false, 400, 3650}};
    for (const auto& age : ages) {
        const TMaxAgeShown shown = MaxAgeShown(age.maxAge);
        EXPECT_EQ(shown.checked, age.checked) << age.maxAge;
        EXPECT_EQ(shown.hours, age.hours) << age.maxAge;
        EXPECT_EQ(shown.count, age.count) << age.maxAge;
        EXPECT_EQ(shown.maximum, age.maximum) << age.maxAge;
    }
    // Remembers the stored number with the text shown for it. As long as the text is the same the
    // stored number is returned, otherwise the one read from the control.
    const TKeptValue kept{2, QStringLiteral("24:00:00")};
    EXPECT_EQ(kept.ValueFor(QStringLiteral("24:00:00"), 1), 2) << "left alone: the stored value";
    EXPECT_EQ(kept.ValueFor(QStringLiteral("12:00:00"), 0.5), 0.5);
}

// Each case puts its columns into tag 1003, opens a fresh dialog and checks the controls the
// columns belong to.
TEST_P(TagPropertiesTest, StoredSettingsLoadIntoTheirControls) {
    const struct {
        const char* update;
        std::function<void(TTagPropDlg&)> check;
    } cases[] = {
        {"ALARMWINDOW=-0.5, ALARMFLAGS=9",
         [](TTagPropDlg& d) {
             EXPECT_TRUE(d.AlarmAvgBox->isChecked());
             EXPECT_EQ(d.AlarmWindowEdit->text(), "12:00:00");
             EXPECT_TRUE(d.AlarmWindowEdit->isEnabled());
             EXPECT_TRUE(d.AlarmTimeBox->isChecked());
         }},
        {"TIMELIM=2",
         [](TTagPropDlg& d) {
             EXPECT_EQ(d.AlarmTimeEdit->text(), "24:00:00");
             // Read from the edit, 24:00:00 would be 1 day. The untouched text gives back the
             // stored 2, so saving does not shorten the limit.
             EXPECT_EQ(d.loadedTimeLimit.ValueFor(d.AlarmTimeEdit->text(), 1), 2);
         }},
        {"MAXAGE=0.25",
         [](TTagPropDlg& d) {
             EXPECT_TRUE(d.MaxAgeCB->isChecked());
             EXPECT_EQ(d.MaxAgeBox->currentText(), "Hour(s)");
             EXPECT_EQ(d.MaxAgeSpin->value(), 6);
             EXPECT_TRUE(d.MaxAgeSpin->isEnabled());
         }},
        {"MAXAGE=0.99",
         [](TTagPropDlg& d) {
             EXPECT_EQ(d.MaxAgeSpin->value(), 23);
             EXPECT_EQ(d.MaxAgeSpin->maximum(), 23);
             // The spin box shows 23 of 23.76 hours, while the exact age is kept beside it.
             EXPECT_EQ(d.loadedMaxAge.value, 0.99);
         }},
        {"MAXAGE=400",
         [](TTagPropDlg& d) {
             EXPECT_EQ(d.MaxAgeBox->currentText(), "Day(s)");
             EXPECT_EQ(d.MaxAgeSpin->value(), 400);
         }},
        {"CALCWINDOW=0, CALCMODE=4",
         [](TTagPropDlg& d) {
             // A window of 0 still shows as aggregated because the mode is set, so the length
             // alone does not decide this box.
             EXPECT_TRUE(d.CalcWindowBox->isChecked());
             EXPECT_TRUE(d.AggRollingRB->isChecked());
             EXPECT_TRUE(d.AggBox->isEnabled());
         }},
        {"CALCWINDOW=150.25, CALCMODE=1, CALCWINDOWSHIFT=0.125",
         [](TTagPropDlg& d) {
             EXPECT_TRUE(d.AggLeftRB->isChecked());
             // 0.125 of a day is 3 hours, and a positive shift shows as Forward.
             EXPECT_EQ(d.WindowShiftEdit->text(), "03:00:00");
             EXPECT_EQ(d.WindowShiftBox->currentText(), "Forward");
             EXPECT_TRUE(d.WindowShiftEdit->isEnabled());
             EXPECT_EQ(d.loadedCalcWindow.ValueFor(d.CalcWindowEdit->text(), 0), 150.25)
                 << "too many days for the edit: kept";
         }},
        {"LOGFLAGS=1, MAXAGE=30, DISPLAYRIGHT=4095",
         [](TTagPropDlg& d) {
             // LOGFLAGS=1 overrides the rights: 4095 grants the history to all groups, yet the
             // list shows Nobody. The age of 30 stays checked but cannot be edited.
             EXPECT_EQ(TagDlgChecks(d.DispHisBox), kTagDlgNobodyOnly);
             EXPECT_EQ(TagDlgChecks(d.DispRecentBox), kTagDlgAllGroups);
             EXPECT_FALSE(d.MaxAgeCB->isEnabled());
             EXPECT_TRUE(d.MaxAgeCB->isChecked());
             EXPECT_FALSE(d.MaxAgeSpin->isEnabled());
         }},
        {"DISPLAYRIGHT=1283, FACTOR=0, FACTORMODE=1, NAMETABLEID=2, CNVTABLEID=7",
         [](TTagPropDlg& d) {
             // DISPLAYRIGHT holds four bits per list, the map in the lowest, then recent, then
             // history. 1283 is 0x503: 3 gives the map groups 1 and 2, 0 gives recent nothing, and
             // 5 gives the history groups 1 and 3. Empty bits leave Nobody unchecked too.
             EXPECT_EQ(TagDlgChecks(d.DispMapBox), (QList<bool>{false, true, true, false, false, false}));
             EXPECT_EQ(TagDlgChecks(d.DispRecentBox), (QList<bool>(6, false)));
             EXPECT_EQ(TagDlgChecks(d.DispHisBox), (QList<bool>{false, true, false, true, false, false}));
             // A stored factor of 0 shows as 1.
             EXPECT_EQ(d.FactorEdit->text(), "1");
             EXPECT_TRUE(d.ReciprokeBox->isChecked());
             EXPECT_EQ(d.nameTableBox->currentText(), "Pump modes");
             EXPECT_EQ(d.ConversionBox->currentIndex(), -1) << "a vanished table chooses none";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.update);
        Exec(QStringLiteral("UPDATE TAGS SET %1 WHERE TAGID=1003").arg(QLatin1String(c.update)));
        auto dialog = Open(1003);
        EXPECT_EQ(dialog->idEdit->text(), "1003");
        c.check(*dialog);
        // The cases share one row, so settings such as LOGFLAGS=1 would otherwise still hold the
        // history list at Nobody when the next case loads.
        Exec("UPDATE TAGS SET ALARMWINDOW=0, ALARMFLAGS=0, TIMELIM=0, MAXAGE=0, CALCWINDOW=0, CALCMODE=0, "
             "LOGFLAGS=0, DISPLAYRIGHT=4095, FACTOR=1, FACTORMODE=0, NAMETABLEID=0, CNVTABLEID=0 WHERE TAGID=1003");
    }
    // Out-of-range durations and the missing conversion table 7 load without a message.
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
}

// Dropped tables make single queries fail while the dialog is being built. Each failure may cost
// one message, but what does not depend on it still has to load.
TEST_P(TagPropertiesTest, LoadingFailuresAreShownAndLoadingGoesOn) {
    Exec("DROP TABLE SETPOINTTAGS");
    auto links = Open(1201, 102);
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(links->nameEdit->text(), "Tank average");
    EXPECT_EQ(TagDlgGridColumn(links->inputGrid, 0), (QStringList{"1001", "1002"}));
    Exec("DROP TABLE NAMETABLES");
    auto lists = Open(1003);
    // The messages add up over both dialogs: one from the first, two from this one.
    EXPECT_EQ(ui.messages.size(), 3) << "the lists and the tag's setpoint links";
    EXPECT_EQ(lists->codeEdit->text(), "T1003");
    EXPECT_GT(lists->parBox->count(), 0) << "filled before the failure";
}

TEST_P(TagPropertiesTest, NumbersFollowTheUsersLocale) {
    // A default QLocale copies the current default, which applies to the whole process. It is put
    // back right after loading, because the texts are already formatted by then.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Exec("UPDATE TAGS SET FACTOR=1.5, HILIM=90.25 WHERE TAGID=1003");
    auto dialog = Open(1003);
    QLocale::setDefault(saved);
    EXPECT_EQ(dialog->FactorEdit->text(), "1,5");
    EXPECT_EQ(dialog->hiEdit->text(), "90,25");
}

// The dialogs open with id 0, so what they show comes from the location's collector and not from a
// stored tag.
TEST_P(TagPropertiesTest, CommandButtonsFollowTheLocationsCollector) {
    qorv::testing::AddTagDialogCollectors(db);
    auto unit = Open(0, 103);
    // 378 is 0x17A. Location 102 below has 0x178, which lacks only the bit 0x2, and there the
    // target button is the one that is off.
    EXPECT_EQ(unit->commandMask, 378u);
    EXPECT_EQ(unit->daqId, 9);
    EXPECT_EQ(unit->daqNameLab->text(), "Tank logger");
    EXPECT_EQ(unit->driverName, "qorvTestDriver");
    EXPECT_TRUE(unit->daqTagBtn->isEnabled());
    EXPECT_FALSE(unit->cmdGrp->isHidden());
    for (QPushButton* button : {unit->TargetCmdBtn, unit->HysCmdBtn, unit->LoLoCmdBtn, unit->LoCmdBtn, unit->HiCmdBtn,
                                unit->HiHiCmdBtn}) {
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    EXPECT_EQ(unit->daqEditMenu->text(), "&Edit");

    auto synchronized = Open(0, 102);
    EXPECT_EQ(synchronized->commandMask, 0x178u);
    EXPECT_FALSE(synchronized->daqTagBtn->isEnabled());
    EXPECT_FALSE(synchronized->TargetCmdBtn->isEnabled());
    EXPECT_TRUE(synchronized->HysCmdBtn->isEnabled());
    // For this collector the same two menu entries switch the synchronization instead of editing
    // and clearing.
    EXPECT_EQ(synchronized->daqEditMenu->text(), "Synchronize On");
    EXPECT_EQ(synchronized->daqClearMenu->text(), "Synchronize Off");

    // Only the collector code changes, and with it the mask drops to 0, the button group
    // disappears and the menu goes back to its usual texts.
    Exec("UPDATE LOCATIONS SET DAQCODE='1000000' WHERE LOCID=102");
    auto plain = Open(0, 102);
    EXPECT_EQ(plain->commandMask, 0u);
    EXPECT_TRUE(plain->cmdGrp->isHidden());
    EXPECT_EQ(plain->daqEditMenu->text(), "&Edit");
}

TEST_P(TagPropertiesTest, CalculatedTagAndItsCloneShowTheLinks) {
    auto calculated = Open(1201, 102);
    EXPECT_EQ(calculated->idEdit->text(), "1201");
    EXPECT_EQ(calculated->nameEdit->text(), "Tank average");
    EXPECT_TRUE(calculated->CalcTagBox->isChecked());
    EXPECT_TRUE(TagDlgTabShown(calculated->PageControl, calculated->CalcSheet));
    EXPECT_FALSE(TagDlgTabShown(calculated->PageControl, calculated->DAQSheet));
    EXPECT_EQ(TagDlgGridColumn(calculated->inputGrid, 0), (QStringList{"1001", "1002"}));
    EXPECT_EQ(calculated->inputGrid->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 1);
    EXPECT_EQ(calculated->inputGrid->topLevelItem(0)->text(4), "Plant North");
    EXPECT_EQ(calculated->loadedInputIds, (QStringList{"1001", "1002"}));
    EXPECT_EQ(TagDlgGridColumn(calculated->spGrid, 0), QStringList{"High limit"});
    EXPECT_TRUE(calculated->unit1Lab->text().isEmpty()) << "parameter 1 has no unit";
    Exec("UPDATE TAGS SET PARID=2 WHERE TAGID=1201");
    // The unit belongs to the parameter, so the dialog is opened again to load it for PARID 2.
    EXPECT_EQ(Open(1201, 102)->unit1Lab->text(), "\u00B0C");

    // The negative id asks for a copy of tag 1201: its settings and links are taken over, but not
    // its id.
    tagIdOut = -1201;
    TTagPropDlg clone(nullptr, db, nullptr, &tagIdOut, 102, 0.0, 0.0);
    EXPECT_TRUE(clone.idEdit->text().isEmpty());
    EXPECT_EQ(clone.nameEdit->text(), "Clone of: Tank average");
    EXPECT_EQ(TagDlgGridColumn(clone.inputGrid, 0), (QStringList{"1001", "1002"}));
    EXPECT_EQ(TagDlgGridColumn(clone.spGrid, 1), QStringList{"1003"});
    // The copied inputs are listed but do not count as loaded, since the clone has no stored links
    // of its own yet.
    EXPECT_TRUE(clone.loadedInputIds.isEmpty());
    // The filter begins with the number the dialog was opened with, here still negative, followed
    // by the listed inputs.
    EXPECT_EQ(clone.InputFilter(false), "TAGID NOT IN(-1201,1001,1002)");

    auto measured = Open(1003);
    EXPECT_FALSE(TagDlgTabShown(measured->PageControl, measured->CalcSheet));
    EXPECT_TRUE(TagDlgTabShown(measured->PageControl, measured->DAQSheet));
    // A type the list does not know leaves nothing selected instead of falling back to the first
    // one.
    auto unknownType = Open(1010);
    EXPECT_EQ(unknownType->typeBox->currentIndex(), -1);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
}

// With id 0 there is no row to load, so these values come from the dialog itself and the lists
// from the database.
TEST_P(TagPropertiesTest, NewTagStartsWithItsDefaults) {
    auto dialog = Open(0);
    EXPECT_EQ(TagDlgChecks(dialog->DispMapBox), kTagDlgNobodyOnly);
    EXPECT_EQ(TagDlgChecks(dialog->DispRecentBox), kTagDlgAllGroups);
    EXPECT_EQ(TagDlgChecks(dialog->DispHisBox), kTagDlgAllGroups);
    EXPECT_EQ(dialog->typeBox->currentIndex(), -1);
    EXPECT_FALSE(dialog->targetEdit->isEnabled()) << "until a type is chosen";
    EXPECT_EQ(dialog->decSpin->value(), 2);
    EXPECT_EQ(dialog->minEdit->text(), "0");
    EXPECT_EQ(dialog->maxEdit->text(), "100");
    EXPECT_EQ(dialog->FactorEdit->text(), "1");
    EXPECT_EQ(dialog->nameTableBox->itemText(0), "None");
    EXPECT_EQ(dialog->nameTableBox->itemData(0).toInt(), 0);
    EXPECT_EQ(dialog->ConversionBox->itemText(0), "None (1:1)");
    // The entry for no conversion and the two tables of the fixture.
    EXPECT_EQ(dialog->ConversionBox->count(), 3);
    EXPECT_EQ(dialog->WindowShiftBox->currentText(), "Back");
    EXPECT_FALSE(TagDlgTabShown(dialog->PageControl, dialog->CalcSheet));
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->BaseSheet);
    EXPECT_EQ(dialog->InputFilter(false), "TAGID NOT IN(0)");

    dialog->typeBox->setCurrentIndex(0);
    // Called by hand after the index is set, as the controls that depend on the type are switched
    // in this handler.
    dialog->typeBoxChange();
    EXPECT_TRUE(dialog->targetEdit->isEnabled());
    EXPECT_TRUE(dialog->productBox->isEnabled());
    // Checking the box is enough here: the calculation page takes the place of the collector page
    // without a call to the click handler.
    dialog->CalcTagBox->setChecked(true);
    EXPECT_TRUE(TagDlgTabShown(dialog->PageControl, dialog->CalcSheet));
    EXPECT_FALSE(TagDlgTabShown(dialog->PageControl, dialog->DAQSheet));
}

// setCheckState() sends the same change signal as a user's click, so each step shows the list
// after the dialog has corrected it.
TEST_P(TagPropertiesTest, DisplayListsFollowTheCheckListRule) {
    auto dialog = Open(1003);
    for (QListWidget* list : {dialog->DispMapBox, dialog->DispRecentBox, dialog->DispHisBox}) {
        SCOPED_TRACE(list->objectName().toStdString());
        list->item(5)->setCheckState(Qt::Checked);
        EXPECT_EQ(TagDlgChecks(list), kTagDlgNobodyOnly);
        list->item(2)->setCheckState(Qt::Checked);
        EXPECT_EQ(TagDlgChecks(list), kTagDlgNobodyOnly) << "a group stays unchecked while Nobody is";
        // Nobody has to go first, or the groups would be refused as in the step before. Item 0
        // then checks the four groups and does not stay checked itself.
        list->item(5)->setCheckState(Qt::Unchecked);
        list->item(0)->setCheckState(Qt::Checked);
        EXPECT_EQ(TagDlgChecks(list), kTagDlgAllGroups);
    }
    // Keeping only the recent value leaves no history to show or to age, so that list turns to
    // Nobody and the age limit is locked.
    dialog->RecentOnlyCB->setChecked(true);
    EXPECT_EQ(TagDlgChecks(dialog->DispHisBox), kTagDlgNobodyOnly);
    EXPECT_FALSE(dialog->MaxAgeCB->isEnabled());
    dialog->SkipCB->setChecked(true);
    // The two boxes exclude each other: checking this one takes the check off the other.
    dialog->ClipCB->setChecked(true);
    EXPECT_FALSE(dialog->SkipCB->isChecked());
}

TEST_P(TagPropertiesTest, InputPickersLeaveOutTheListedTags) {
    auto dialog = Open(1201, 102);
    // The picker starts at this location, so tags of 101 can be chosen although the edited tag
    // belongs to 102.
    dialog->inputPickLocationId = 101;
    ui.dialogs.push_back(Picker(1004));
    dialog->AddInputBtnClick();
    EXPECT_FALSE(offered.contains("1001"));
    EXPECT_FALSE(offered.contains("1002"));
    EXPECT_TRUE(offered.contains("1003"));
    EXPECT_EQ(TagDlgGridColumn(dialog->inputGrid, 0), (QStringList{"1001", "1002", "1004"}));
    EXPECT_EQ(dialog->inputGrid->topLevelItem(2)->data(0, Qt::UserRole).toInt(), 3);

    dialog->inputGrid->setCurrentItem(dialog->inputGrid->topLevelItem(0));
    ui.dialogs.push_back(Picker(1005));
    dialog->ChangeInputBtnClick();
    EXPECT_TRUE(offered.contains("1001")) << "the changed row's own tag may be chosen again";
    EXPECT_FALSE(offered.contains("1004"));
    EXPECT_EQ(TagDlgGridColumn(dialog->inputGrid, 2), (QStringList{"Pressure", "Counter", "Flow"}));
    // The loaded list must not follow the grid, so that the stored links can still be told from
    // the edited ones.
    EXPECT_EQ(dialog->loadedInputIds, (QStringList{"1001", "1002"})) << "as loaded";
}

// The handler gets the key release, when the grid has already moved the focus with the key press.
// The row the user started on is therefore one below the current row after Up and one above it
// after Down.
TEST_P(TagPropertiesTest, CtrlArrowsMoveTheRowTheUserStartedOn) {
    auto dialog = Open(1201, 102);
    QTreeWidget* grid = dialog->inputGrid;
    // This row exists only in the grid, which owns it; the order can be tested without storing a
    // third input.
    auto* third = new QTreeWidgetItem(grid, {QStringLiteral("1009")});
    grid->setCurrentItem(third);
    // With the last row current after Up, the start would lie below the end of the list, so there
    // is nothing to move.
    dialog->inputGridKeyUp(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(TagDlgGridColumn(grid, 0), (QStringList{"1001", "1002", "1009"})) << "last row: nothing moves";
    grid->setCurrentItem(grid->topLevelItem(0));
    // Row 0 is current, so the user came from row 1: 1002 moves above 1001 and gets the focus.
    dialog->inputGridKeyUp(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(TagDlgGridColumn(grid, 0), (QStringList{"1002", "1001", "1009"}));
    EXPECT_EQ(grid->currentItem()->text(0), "1002");
    dialog->inputGridKeyUp(Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(TagDlgGridColumn(grid, 0), (QStringList{"1002", "1001", "1009"})) << "without Ctrl";
    grid->setCurrentItem(grid->topLevelItem(2));
    // Row 2 is current, so the user came from row 1: 1001 changes places with 1009 and keeps the
    // focus at the end.
    dialog->inputGridKeyUp(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(TagDlgGridColumn(grid, 0), (QStringList{"1002", "1009", "1001"}));
    EXPECT_EQ(grid->currentItem()->text(0), "1001");
    // The buttons do not move the focus beforehand, so they shift the current row itself.
    dialog->upBtnClick();
    EXPECT_EQ(TagDlgGridColumn(grid, 0), (QStringList{"1002", "1001", "1009"}));
    dialog->downBtnClick();
    EXPECT_EQ(TagDlgGridColumn(grid, 0), (QStringList{"1002", "1009", "1001"}));
    EXPECT_EQ(grid->currentItem()->text(0), "1001");
    EXPECT_FALSE(dialog->downBtn->isEnabled()) << "the last row is focused";
    EXPECT_TRUE(dialog->upBtn->isEnabled());

    EXPECT_FALSE(dialog->setpointsChanged);
    dialog->spGrid->setCurrentItem(dialog->spGrid->topLevelItem(0));
    dialog->spGridKeyUp(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_FALSE(dialog->setpointsChanged) << "a single row does not move";
}

TEST_P(TagPropertiesTest, SetpointPickerMarksTheLinksChanged) {
    // Type 3 is shown as Target; the loaded link has to follow the column.
    Exec("UPDATE SETPOINTTAGS SET SETPOINTTYPE=3 WHERE TAGID=1201");
    auto dialog = Open(1201, 102);
    EXPECT_EQ(TagDlgGridColumn(dialog->spGrid, 0), QStringList{"Target"});
    EXPECT_EQ(dialog->SetpointFilter(false), "TAGID NOT IN(1201)");
    ui.dialogs.push_back(Picker(0, false));
    dialog->SpAddBtnClick();
    EXPECT_FALSE(dialog->setpointsChanged) << "cancelled";
    ui.dialogs.push_back(Picker(0));
    dialog->SpAddBtnClick();
    // The confirmation alone sets the mark, even though no row was added.
    EXPECT_TRUE(dialog->setpointsChanged) << "confirmed without a choice";
    EXPECT_EQ(dialog->spGrid->topLevelItemCount(), 1);

    dialog->setpointPickLocationId = 101;
    ui.dialogs.push_back(Picker(1003));
    dialog->SpAddBtnClick();
    // Unlike inputs, setpoint links may repeat a tag; the filter for adding leaves out just the
    // edited tag itself.
    EXPECT_TRUE(offered.contains("1003")) << "a listed tag may be linked again";
    EXPECT_EQ(TagDlgGridColumn(dialog->spGrid, 1), (QStringList{"1003", "1003"}));
    EXPECT_EQ(dialog->spGrid->topLevelItem(1)->text(0), "Target");
    dialog->spGrid->setCurrentItem(dialog->spGrid->topLevelItem(0));
    // Both rows hold 1003, but the filter names it once.
    EXPECT_EQ(dialog->SetpointFilter(true), "TAGID NOT IN(1201,1003)");

    auto unchanged = Open(1201, 102);
    // The assignment is edited in the grid cell itself, so a change of its text has to set the
    // mark without any button.
    unchanged->spGrid->topLevelItem(0)->setText(0, "Low limit");
    EXPECT_TRUE(unchanged->setpointsChanged) << "a changed Assign to";
}

TEST_P(TagPropertiesTest, ProductPickKeepsOnlyAnExistingTag) {
    // The product controls depend on the tag type, and type 0 enables them.
    Exec("UPDATE TAGS SET TAGTYPE=0 WHERE TAGID=1003");
    auto dialog = Open(1003);
    EXPECT_TRUE(dialog->productBox->isEnabled());
    // Leaves out the tag itself and tags already used as a product elsewhere, and asks for a name
    // table of type 2.
    EXPECT_EQ(dialog->ProductFilter(),
              "TAGID NOT IN(1003) AND NAMETABLEID>0 AND TAGID NOT IN( SELECT PRODUCTTAGID FROM DENSITYTAGS WHERE "
              "PRODUCTTAGID <>0) AND NAMETABLEID IN(SELECT NAMETABLEID FROM NAMETABLES WHERE TABLETYPE=2)");
    dialog->productCB->setChecked(true);
    EXPECT_TRUE(dialog->productBtn->isEnabled());
    // The product picker starts from the same remembered location as the input picker.
    dialog->inputPickLocationId = 102;
    ui.dialogs.push_back(Picker(1202));
    dialog->productBtnClick();
    EXPECT_EQ(offered, QStringList{"1202"}) << "only the product tag";
    EXPECT_EQ(dialog->productTagId, 1202);
    EXPECT_EQ(dialog->productEdit->text(), "ID:1202, Code:T1202, Name:Product");

    // The tag is deleted between the picker's OK and the dialog's own lookup. The id then falls
    // back to 0, while the old text stays in the edit.
    ui.dialogs.push_back(Picker(1202, true, [this] { Exec("DELETE FROM TAGS WHERE TAGID=1202"); }));
    dialog->productBtnClick();
    EXPECT_EQ(dialog->productTagId, 0);
    EXPECT_EQ(dialog->productEdit->text(), "ID:1202, Code:T1202, Name:Product");
}

TEST_P(TagPropertiesTest, ListButtonsRefillAndReselect) {
    Exec("UPDATE TAGS SET CNVTABLEID=2, NAMETABLEID=1 WHERE TAGID=1003");
    auto dialog = Open(1003);
    ASSERT_EQ(dialog->ConversionBox->currentData().toInt(), 2);
    // Forgets earlier dialogs, so the list at the end holds just the three opened by the buttons.
    ui.dialogsRun.clear();
    Exec("INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVTABLENAME, CNVMODE) VALUES (3, 'A new table', 0)");
    // No handler is queued, so the table dialog closes without a choice. The list is still read
    // again: the new table takes index 1, and the selection has to be found by its id 2 and not by
    // its old index.
    dialog->ConversionBtnClick();
    EXPECT_EQ(dialog->ConversionBox->currentData().toInt(), 2) << "closed without a choice";
    EXPECT_EQ(dialog->ConversionBox->itemText(1), "A new table");
    dialog->nameTableBtnClick();
    EXPECT_EQ(dialog->nameTableBox->currentText(), "Valve states");
    const int parameter = dialog->parBox->currentData().toInt();
    dialog->parBtnClick();
    EXPECT_EQ(dialog->parBox->currentData().toInt(), parameter);
    EXPECT_EQ(ui.dialogsRun, (QStringList{"TCnvTablesDlg", "TNameTablesDlg", "TParametersDlg"}));
}

TEST_P(TagPropertiesTest, CancelWritesNothing) {
    const QString tagsSql = QStringLiteral("SELECT TAGID, TAGNAME, HILIM FROM TAGS ORDER BY TAGID");
    // Both queries are ordered, since the rows are compared as a list and an unordered result
    // could differ without any change.
    const QStringList before = Rows(tagsSql) + Rows("SELECT * FROM INPUTTAGS ORDER BY INPUTTAGID");
    auto dialog = Open(1201, 102);
    dialog->nameEdit->setText("Changed");
    dialog->DelInputBtnClick();
    dialog->inputGrid->setCurrentItem(dialog->inputGrid->topLevelItem(0));
    dialog->DelInputBtnClick();
    // Neither click may write: the tables are compared after both, and the result has to be the
    // one of Cancel.
    dialog->OkBtn->click();
    dialog->CancelBtn->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Rows(tagsSql) + Rows("SELECT * FROM INPUTTAGS ORDER BY INPUTTAGID"), before);
}

TEST_P(TagPropertiesTest, ScriptFoldersAreReadOnOpeningAndWrittenOnClosing) {
    // The folders live in the desktop's ini file, which outlasts a single dialog, so stored values
    // have to go before the defaults can be checked.
    for (const char* key : {"scriptimportpath", "scriptexportpath"}) {
        qorv::platform::TIniFile(DesktopIniFileName()).DeleteKey(QStringLiteral("SETTINGS"), QLatin1String(key));
    }
    {
        // The inner block ends the dialog's life, and it is then that the folders are written.
        auto dialog = Open(0);
        EXPECT_EQ(dialog->scriptImportFolder, qorv::platform::ProgramFolder() + "/templates");
        EXPECT_TRUE(dialog->scriptExportFolder.isEmpty());
        dialog->scriptExportFolder = QStringLiteral("/srv/exported");
    }
    // A new dialog reads the folder back from the file. It is destroyed at the end of this
    // statement and writes the keys once more, so the cleanup has to come after it.
    EXPECT_EQ(Open(0)->scriptExportFolder, "/srv/exported");
    for (const char* key : {"scriptimportpath", "scriptexportpath"}) {
        qorv::platform::TIniFile(DesktopIniFileName()).DeleteKey(QStringLiteral("SETTINGS"), QLatin1String(key));
    }
}

TEST_P(TagPropertiesTest, ScreenshotsOfEveryPage) {
    if (GetParam() != qorv::testing::TestBackend::SQLite) {
        GTEST_SKIP() << "the pages look the same on every backend";
    }
    // A measured and a calculated tag are both needed, since the collector page and the
    // calculation page are never shown for the same tag.
    for (const int id : {1003, 1201}) {
        auto dialog = Open(id, id == 1201 ? 102 : 101);
        dialog->resize(760, 620);
        for (int page = 0; page < dialog->PageControl->count(); ++page) {
            // Hidden pages keep their index in the tab widget, so they have to be skipped here.
            if (!dialog->PageControl->isTabVisible(page)) {
                continue;
            }
            dialog->PageControl->setCurrentIndex(page);
            // Named after the page's object name rather than its index, so the picture of a page
            // keeps its name when the pages are reordered.
            SaveScreenshot(*dialog, QStringLiteral("tag_properties_%1_%2")
                                        .arg(id)
                                        .arg(dialog->PageControl->widget(page)->objectName()));
        }
    }
}

}  // namespace

// Runs the TEST_P cases above once for each database backend. The plain TEST of the texts needs no
// database and runs without it.
QORV_INSTANTIATE_DATABASE_TEST(TagPropertiesTest);
