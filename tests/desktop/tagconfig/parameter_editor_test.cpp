/*
 * Checks how a parameter, its registration unit and its alternative units are edited and stored,
 * mostly through the properties dialog and once through the editor class directly. The unit grid's
 * row 0 is the registration unit, and its current row on OK becomes the display unit. That choice
 * is kept twice: PARAMS holds a copy of the unit, factor and offset, while DISPLAYUNITS lists the
 * units numbered from 1. Units and Shown read these two places so that a test can compare them.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include "desktop/tagconfig/parameters/parameter_editor.h"
#include "desktop/tagconfig/parameters/parm_prop_dlg.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

class ParameterEditorTest : public TagConfigTest {
protected:
    QStringList Units(int parameterId) {
        return Rows(QStringLiteral("SELECT UNITNR, UNIT, FACTOR, OFFSET FROM DISPLAYUNITS WHERE PARID=%1 "
                                   "ORDER BY UNITNR")
                        .arg(parameterId));
    }
    QStringList Shown(int parameterId) {
        return Rows(QStringLiteral("SELECT UNIT, DISPUNIT, DISPFACTOR, DISPOFFSET FROM PARAMS WHERE PARID=%1")
                        .arg(parameterId));
    }
};

// The fixture's parameter 2: °C with the alternative °F (1.8, 32) as display unit.
TEST_P(ParameterEditorTest, ReopenedDisplayUnitIsFocusedAndSavedUnchanged) {
    // Taken before the dialog opens, so the comparison at the end shows that saving without a
    // change leaves the unit rows as they were.
    const QStringList units = Units(2);
    TParmPropDlg dialog(nullptr, db, 2);
    EXPECT_EQ(dialog.UnitGrid->indexOfTopLevelItem(dialog.UnitGrid->currentItem()), 1);
    EXPECT_EQ(dialog.DispUnitEdit->text(), "\u00B0F");
    EXPECT_EQ(dialog.idEdit->text(), "2");
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Shown(2), QStringList{"\u00B0C|\u00B0F|1.8|32"});
    EXPECT_EQ(Units(2), units);
}

TEST_P(ParameterEditorTest, UnmatchedDisplayUnitFallsBackToTheRegistrationUnit) {
    // "K" is none of the parameter's units, so no row matches and row 0 is focused. Saving then
    // makes the registration unit the display unit, with the neutral factor 1 and offset 0 in
    // place of 1.8 and 32.
    Exec("UPDATE PARAMS SET DISPUNIT='K' WHERE PARID=2");
    TParmPropDlg dialog(nullptr, db, 2);
    EXPECT_EQ(dialog.UnitGrid->indexOfTopLevelItem(dialog.UnitGrid->currentItem()), 0);
    EXPECT_EQ(dialog.DispUnitEdit->text(), "\u00B0C");
    dialog.OkBtnClick();
    EXPECT_EQ(Shown(2), QStringList{"\u00B0C|\u00B0C|1|0"});
}

TEST_P(ParameterEditorTest, ZeroFactorsAreStoredAsOneAndDeletingRenumbers) {
    TParameterRecord record;
    record.name = "Speed";
    record.unit = "m/s";
    // A factor of 0 would turn every value into the bare offset, so km/h is stored with 1.
    // displayRow counts as the grid does: 0 is the registration unit and 1 the first alternative.
    record.alternatives = {{"km/h", 0, 0}, {"mph", 2.23694, 0}, {"kn", 1.94384, 0}};
    record.displayRow = 1;
    const TParameterEditor editor(db);
    QString error;
    ASSERT_TRUE(editor.Save(record, &error)) << error.toStdString();
    EXPECT_EQ(record.id, 8);
    EXPECT_EQ(Shown(8), QStringList{"m/s|km/h|1|0"});

    TParmPropDlg dialog(nullptr, db, 8);
    // Row 2 is mph. Once it is deleted, kn moves up into row 2, is selected there as display unit,
    // and is stored as unit 3 instead of 4.
    dialog.UnitGrid->setCurrentItem(dialog.UnitGrid->topLevelItem(2));
    dialog.DelInputBtnClick();
    dialog.UnitGrid->setCurrentItem(dialog.UnitGrid->topLevelItem(2));
    dialog.OkBtnClick();
    EXPECT_EQ(Units(8), (QStringList{"1|m/s|1|0", "2|km/h|1|0", "3|kn|1.94384|0"}));
    EXPECT_EQ(Shown(8), QStringList{"m/s|kn|1.94384|0"});
}

TEST_P(ParameterEditorTest, FirstParameterGetsIdOneAndMayLackAUnit) {
    Exec("DELETE FROM PARAMS");
    Exec("DELETE FROM DISPLAYUNITS");
    // With both tables empty there is no highest id to count on from, and the new parameter gets
    // 1. Empty texts are stored as NULL, but the registration unit still gets its row in
    // DISPLAYUNITS.
    TParmPropDlg dialog(nullptr, db, 0);
    dialog.nameEdit->setText("Count");
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Rows("SELECT PARID, PARNAME, UNIT, DISPUNIT, PARCODE FROM PARAMS"),
              QStringList{"1|Count|<null>|<null>|<null>"});
    EXPECT_EQ(Units(1), QStringList{"1|<null>|1|0"});
}

TEST_P(ParameterEditorTest, MissingNameIsMarkedAndNothingIsWritten) {
    const QStringList before = Rows("SELECT PARID FROM PARAMS ORDER BY PARID");
    TParmPropDlg dialog(nullptr, db, 0);
    dialog.UnitEdit->setText("bar");
    dialog.AddInputBtnClick();
    // Puts a second error behind the missing name. The name is checked first and only marked red,
    // without a message; the bad factor is reported once the name is filled in.
    dialog.UnitGrid->topLevelItem(1)->setText(1, "not a number");
    dialog.OkBtnClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.nameEdit->styleSheet(), "background-color: red;");
    EXPECT_TRUE(ui.messages.isEmpty());
    SaveScreenshot(dialog, "parameter_properties_missing_name");

    dialog.nameEdit->setText("Pressure 2");
    dialog.OkBtnClick();
    EXPECT_TRUE(dialog.nameEdit->styleSheet().isEmpty());
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Rows("SELECT PARID FROM PARAMS ORDER BY PARID"), before);
}

QORV_INSTANTIATE_DATABASE_TEST(ParameterEditorTest);

}  // namespace
