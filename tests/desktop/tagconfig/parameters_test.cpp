/*
 * Tests the parameters list: which parameters may be deleted, the clean-up, cloning, adding and
 * picking one for a caller. A parameter counts as used while a row of TAGS refers to it, so the
 * tests change TAGS.PARID to move the boundary. Questions are answered from ui.answers and nested
 * dialogs are played by the functions in ui.dialogs, and both must be queued before the button's
 * handler is called. A second fixture opens the list through the main window's menu command.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/parameters/parameter_list.h"
#include "desktop/tagconfig/parameters/parameters_dlg.h"
#include "desktop/tagconfig/parameters/parm_prop_dlg.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

class ParametersTest : public TagConfigTest {
protected:
    // Finds the row by the id kept in column 0's user data, so it doesn't depend on the sorting.
    // It returns null for an id that isn't listed, which tests use to see that a row is gone.
    QTreeWidgetItem* RowOf(TParametersDlg& dialog, int parameterId) {
        for (int row = 0; row < dialog.prmGrid->topLevelItemCount(); ++row) {
            if (dialog.prmGrid->topLevelItem(row)->data(0, Qt::UserRole).toInt() == parameterId) {
                return dialog.prmGrid->topLevelItem(row);
            }
        }
        return nullptr;
    }
    // The button's state belongs to the focused row, so the row is focused first. The focus stays
    // there afterwards.
    bool DeleteOffered(TParametersDlg& dialog, int parameterId) {
        dialog.prmGrid->setCurrentItem(RowOf(dialog, parameterId));
        return dialog.DeleteBtn->isEnabled();
    }
};

// The fixture's tags all use parameter 1.
TEST_P(ParametersTest, DeleteIsOfferedExactlyForUnusedParameters) {
    TParametersDlg dialog(nullptr, db, nullptr);
    EXPECT_FALSE(DeleteOffered(dialog, 1));
    EXPECT_TRUE(DeleteOffered(dialog, 3));
    Exec("UPDATE TAGS SET PARID=3");
    // The tags changed behind the open dialog. Clearing the current row makes the next selection a
    // real change, so the button is worked out again from the new tags.
    dialog.prmGrid->setCurrentItem(nullptr);
    EXPECT_TRUE(DeleteOffered(dialog, 1));
    EXPECT_FALSE(DeleteOffered(dialog, 3));

    dialog.prmGrid->setCurrentItem(RowOf(dialog, 1));
    ui.answers = {true};
    dialog.DeleteBtnClick();
    EXPECT_EQ(ui.questions, QStringList{"Do you really want to delete: General Number ?"});
    EXPECT_EQ(RowOf(dialog, 1), nullptr);
    EXPECT_TRUE(Rows("SELECT PARID FROM PARAMS WHERE PARID=1").isEmpty());
}

TEST_P(ParametersTest, DeleteChecksAgainThatNoTagUsesTheParameter) {
    const TParameterList list(db);
    QString error;
    // A used parameter is refused with false and an empty error, which tells the refusal apart
    // from a failed statement. The list checks this itself, as a tag may have taken the parameter
    // since the button was enabled.
    EXPECT_FALSE(list.Delete(1, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(list.Delete(2, &error));
    EXPECT_EQ(Rows("SELECT PARID FROM PARAMS WHERE PARID IN (1, 2)"), QStringList{"1"});
    // The unit rows go together with their parameter.
    EXPECT_TRUE(Rows("SELECT UNITNR FROM DISPLAYUNITS WHERE PARID=2").isEmpty());
}

TEST_P(ParametersTest, CleanUpIgnoresTagsWithoutParameter) {
    // One tag without a parameter puts a NULL among the used ids. In SQL a NOT IN over a list with
    // a NULL is never true, so a clean-up built on that alone would delete nothing. The other tags
    // still hold parameter 1, the one that must remain.
    Exec("UPDATE TAGS SET PARID=NULL WHERE TAGID=1001");
    TParametersDlg dialog(nullptr, db, nullptr);
    ui.answers = {true};
    dialog.CleanUpBtnClick();
    EXPECT_EQ(ui.questions, QStringList{"Do you really want to delete all unused parameters?"});
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(Rows("SELECT PARID FROM PARAMS"), QStringList{"1"});
    EXPECT_TRUE(Rows("SELECT PARID FROM DISPLAYUNITS").isEmpty());
    EXPECT_EQ(dialog.prmGrid->topLevelItemCount(), 1);
}

TEST_P(ParametersTest, CloneKeepsNameAndUnitsButNotTheDisplayUnits) {
    TParametersDlg dialog(nullptr, db, nullptr);
    dialog.prmGrid->setCurrentItem(RowOf(dialog, 2));
    dialog.CloneBtnClick();
    // The clone gets the next id, 8, and the same name. PARAMS keeps °F as its display unit
    // although no rows are copied to DISPLAYUNITS.
    EXPECT_EQ(Rows("SELECT PARID, PARNAME, UNIT, DISPUNIT FROM PARAMS WHERE PARNAME='Temperature' ORDER BY PARID"),
              (QStringList{"2|Temperature|\u00B0C|\u00B0F", "8|Temperature|\u00B0C|\u00B0F"}));
    EXPECT_TRUE(Rows("SELECT UNITNR FROM DISPLAYUNITS WHERE PARID=8").isEmpty());
    EXPECT_NE(RowOf(dialog, 8), nullptr);
}

TEST_P(ParametersTest, PickingWritesTheIdOnlyFromAFocusedRow) {
    // No parameter has id 99, so no row is focused. Closing still accepts the dialog, but the
    // caller's id must stay as it was.
    int parameterId = 99;
    TParametersDlg unfocused(nullptr, db, &parameterId);
    EXPECT_EQ(unfocused.prmGrid->currentItem(), nullptr);
    unfocused.CloseBtnClick();
    EXPECT_EQ(unfocused.result(), QDialog::Accepted);
    EXPECT_EQ(parameterId, 99);

    parameterId = 4;
    TParametersDlg picking(nullptr, db, &parameterId);
    EXPECT_EQ(picking.prmGrid->currentItem(), RowOf(picking, 4));
    picking.prmGrid->setCurrentItem(RowOf(picking, 6));
    // With an id to fill, a double click picks the row and closes the list; the empty dialogsRun
    // shows that it doesn't open the properties.
    emit picking.prmGrid->itemDoubleClicked(RowOf(picking, 6), 0);
    EXPECT_EQ(picking.result(), QDialog::Accepted);
    EXPECT_EQ(parameterId, 6);
    EXPECT_TRUE(ui.dialogsRun.isEmpty());
}

TEST_P(ParametersTest, AddingAParameterWithAnAlternativeDisplayUnit) {
    TParametersDlg dialog(nullptr, db, nullptr);
    // Runs in place of the modal properties dialog when AddBtnClick shows it. The cast to a
    // reference throws if another dialog comes up, so the wrong one can't pass unnoticed.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = dynamic_cast<TParmPropDlg&>(shown);
        editor.nameEdit->setText("Temperature 2");
        editor.UnitEdit->setText("\u00B0C");
        editor.AddInputBtnClick();
        QTreeWidgetItem* alternative = editor.UnitGrid->topLevelItem(1);
        EXPECT_EQ(alternative->text(0), "Alt. Unit 2");
        EXPECT_EQ(editor.UnitGrid->topLevelItem(0)->text(0), "\u00B0C (reg. unit)");
        // The alternative is made current before it is edited, so the display unit's field has to
        // follow the new text of the focused row.
        editor.UnitGrid->setCurrentItem(alternative);
        alternative->setText(0, "\u00B0F");
        // The numbers are written with the editor's own formatting, so OK can read them back.
        alternative->setText(1, EditNumberText(1.8));
        alternative->setText(2, EditNumberText(32));
        EXPECT_EQ(editor.DispUnitEdit->text(), "\u00B0F");
        editor.OkBtnClick();
        return editor.result();
    });
    dialog.AddBtnClick();
    EXPECT_EQ(ui.dialogsRun, QStringList{"TParmPropDlg"});
    EXPECT_EQ(Rows("SELECT PARID, UNIT, DISPUNIT, DISPFACTOR, DISPOFFSET FROM PARAMS WHERE PARNAME='Temperature 2'"),
              QStringList{"8|\u00B0C|\u00B0F|1.8|32"});
    EXPECT_EQ(Rows("SELECT UNITNR, UNIT, FACTOR, OFFSET FROM DISPLAYUNITS WHERE PARID=8 ORDER BY UNITNR"),
              (QStringList{"1|\u00B0C|1|0", "2|\u00B0F|1.8|32"}));
    ASSERT_NE(RowOf(dialog, 8), nullptr);
    // The list has to show the new parameter without being reopened; column 2 holds the display
    // unit.
    EXPECT_EQ(RowOf(dialog, 8)->text(2), "\u00B0F");
}

class ParametersWindowTest : public qorv::testing::DesktopWindowTest {};

TEST_P(ParametersWindowTest, EditMenuRunsTheParametersList) {
    // Registered before the window starts, so that the menu command finds the dialog and doesn't
    // answer that it isn't available yet.
    RegisterTagConfigComponents();
    auto form = Start(fixture.administratorName, fixture.administratorPassword);
    ASSERT_FALSE(form->StartFailed());
    // Forgets dialogs shown during the start, so the list compared below holds just what the
    // command ran.
    ui.dialogsRun.clear();
    form->RunCommand(QStringLiteral("ParametersMenu"));
    EXPECT_EQ(ui.dialogsRun, QStringList{"TParametersDlg"});
    EXPECT_FALSE(ui.messages.contains("Parameters/Units is not available yet"));
    form->FormDestroy();
}

QORV_INSTANTIATE_DATABASE_TEST(ParametersTest);
QORV_INSTANTIATE_DATABASE_TEST(ParametersWindowTest);

}  // namespace
