/*
 * Checks how a typed parameter value is validated, converted and stored, first through free
 * functions without a database and then through the properties dialog. The dialog works on the
 * caller's TReportParameter, which must stay as it was until OkBtnClick accepts the entries. The
 * tests call the button handlers directly instead of running the dialog, and the pickers opened
 * from it are answered by functions queued in ui.dialogs beforehand. Cases with decimals set a
 * German default locale first, because shown and typed numbers follow it while stored ones do not.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include "datastore/common/report_parameter.h"
#include "desktop/chartsreports/dialogs/rep_parm_prop_dlg.h"
#include "desktop/chartsreports/dialogs/report_parameter_entry.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"

namespace {

using qorv::testing::ChartsReportsTest;

// Pins the user's locale for the test (the decimal comma of German).
class TUserLocale {
public:
    // The member saved_ is built before this body runs, so it holds the previous default. Setting
    // the new default any earlier would save the wrong locale.
    explicit TUserLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~TUserLocale() { QLocale::setDefault(saved_); }

private:
    // A default-constructed QLocale takes the application's default at that moment, which the
    // destructor then puts back, also when an assertion leaves the test early.
    QLocale saved_;
};

class ParameterDialogTest : public ChartsReportsTest {};

TEST(ReportParameterEntryTest, ValuesAreCheckedAndStoredByType) {
    // The object needs a name: an unnamed temporary would restore the old locale at the end of
    // this line.
    const TUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    // The index is the position in the type list: 0 text, 1 integer, 2 floating-point, 3
    // substitute text. Spaces around a value are dropped, and an empty value is accepted for text
    // but not for numbers. With the German locale "1,5" is read as one and a half and stored as
    // "1.500000", with a point and six decimals.
    const struct {
        int typeIndex;
        const char* value;
        bool accepted;
        const char* stored;
    } cases[] = {
        {1, "", false, ""},          {1, "  ", false, ""},         {1, "12a", false, ""},
        {1, " 42 ", true, "42"},     {1, "-7", true, "-7"},        {2, "1,5", true, "1.500000"},
        {2, "", false, ""},          {2, "x1", false, ""},         {0, "", true, ""},
        {0, "  a b ", true, "a b"},  {3, " :X ", true, ":X"},
    };
    for (const auto& c : cases) {
        // The start text makes an accepted case fail if nothing is written, even where the
        // expected result is empty.
        QString stored = QStringLiteral("unchanged");
        EXPECT_EQ(StoredParameterValue(c.typeIndex, QLatin1String(c.value), &stored), c.accepted)
            << c.typeIndex << " " << c.value;
        if (c.accepted) {
            EXPECT_EQ(stored, QLatin1String(c.stored)) << c.value;
        }
    }
}

TEST(ReportParameterEntryTest, PickKindFollowsTheName) {
    // The name is searched for TAG and LOC anywhere and in either case. TAG wins when both occur,
    // as in LOCTAG, and STAGE counts because it contains TAG.
    const struct {
        const char* name;
        TParameterPick pick;
    } cases[] = {{"TAGCODE1", TParameterPick::kTag},           {"LOCATIONCODE", TParameterPick::kLocation},
                 {"LOCTAG", TParameterPick::kTag},             {"SPEED", TParameterPick::kNone},
                 {"STAGE", TParameterPick::kTag},              {"myloc", TParameterPick::kLocation}};
    for (const auto& c : cases) {
        EXPECT_EQ(PickOfParameterName(QLatin1String(c.name)), c.pick) << c.name;
    }
}

TEST_P(ParameterDialogTest, OpensByTypeAndSavesTheCheckedEntries) {
    const TUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    // Numbers are cut to their valid start on opening: "2.5xyz" shows as "2,5" and is saved as
    // "2.500000". Type code 2 opens as String and is saved as 1, so saving can change the code
    // even if the user touches nothing.
    const struct {
        int code;
        const char* value;
        const char* typeShown;
        const char* valueShown;
        int codeSaved;
        const char* valueSaved;
    } cases[] = {
        {3, "7abc", "Integer", "7", 3, "7"},
        {6, "2.5xyz", "Floating-point", "2,5", 6, "2.500000"},
        {16, " a ", "Substitute-text", " a ", 16, "a"},
        {2, "x", "String", "x", 1, "x"},
    };
    for (const auto& c : cases) {
        TReportParameter parameter(QStringLiteral(" SPEED "), c.code, QLatin1String(c.value),
                                   QStringLiteral(" limit "));
        TRepParmPropDlg dialog(nullptr, db, nullptr, 101, &parameter, false);
        EXPECT_EQ(dialog.typeBox->currentText(), QLatin1String(c.typeShown));
        EXPECT_EQ(dialog.valueEdit->text(), QLatin1String(c.valueShown));
        // SPEED contains neither TAG nor LOC, so there is nothing to pick.
        EXPECT_FALSE(dialog.TagBtn->isEnabled());
        dialog.OkBtnClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.code;
        EXPECT_EQ(parameter.Type, c.codeSaved);
        EXPECT_EQ(parameter.Value, QLatin1String(c.valueSaved));
        EXPECT_EQ(parameter.Name, "SPEED");
        EXPECT_EQ(parameter.Description, "limit");
    }
}

TEST_P(ParameterDialogTest, RefusedEntriesTurnRedAndChangeNothing) {
    TReportParameter parameter(QStringLiteral("LIMIT"), 3, QStringLiteral("5"), QString());
    TRepParmPropDlg dialog(nullptr, db, nullptr, 101, &parameter, false);
    dialog.nameEdit->setText(QStringLiteral("   "));
    dialog.OkBtnClick();
    EXPECT_TRUE(MarkedRed(dialog.nameEdit));
    dialog.nameEdit->setText(QStringLiteral("LIMIT2"));
    dialog.valueEdit->setText(QStringLiteral("12a"));
    dialog.OkBtnClick();
    // The second OK has to clear the mark of the name, which is valid by now, and mark the value
    // instead.
    EXPECT_FALSE(MarkedRed(dialog.nameEdit));
    EXPECT_TRUE(MarkedRed(dialog.valueEdit));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.reject();
    // LIMIT2 was a valid name, but a refused value keeps the whole entry from being saved, not
    // just its own field.
    EXPECT_EQ(parameter.Name, "LIMIT");
    EXPECT_EQ(parameter.Value, "5");
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_P(ParameterDialogTest, PicksFillTheCodeForStringsAndTheIdOtherwise) {
    // For type index 0 the picker fills in the code, such as T1003. For 1 and 3 it fills in the
    // id, such as 102.
    const struct {
        const char* name;
        int typeIndex;
        int picked;
        const char* value;
        const char* picker;
    } cases[] = {
        {"TAGCODE1", 0, 1003, "T1003", "TTagSelectorDlg"},
        {"TAGID", 1, 1003, "1003", "TTagSelectorDlg"},
        {"LOCATIONCODE", 0, 103, "L103", "TLocationSelectorDlg"},
        {"LOCID", 3, 102, "102", "TLocationSelectorDlg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list grows with every dialog opened, so it is emptied to compare this case's picker
        // alone.
        ui.dialogsRun.clear();
        TReportParameter parameter(QLatin1String(c.name), TypeCodeOfIndex(c.typeIndex), QStringLiteral("old"),
                                   QString());
        TRepParmPropDlg dialog(nullptr, db, nullptr, 101, &parameter, true);
        EXPECT_FALSE(dialog.nameEdit->isEnabled());
        EXPECT_TRUE(dialog.TagBtn->isEnabled());
        if (QLatin1String(c.picker) == QLatin1String("TTagSelectorDlg")) {
            PickTag(c.picked);
        } else {
            PickLocation(c.picked);
        }
        dialog.TagBtnClick();
        EXPECT_EQ(ui.dialogsRun, QStringList{QLatin1String(c.picker)});
        EXPECT_EQ(dialog.valueEdit->text(), QLatin1String(c.value));
        // A cancelled pick leaves the value.
        dialog.TagBtnClick();
        EXPECT_EQ(dialog.valueEdit->text(), QLatin1String(c.value));
        // A pick changes only the edit field; the parameter waits for OK, which this test does not
        // press.
        EXPECT_EQ(parameter.Value, "old");
    }
}

QORV_INSTANTIATE_DATABASE_TEST(ParameterDialogTest);

}  // namespace
