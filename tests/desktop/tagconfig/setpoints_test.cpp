// The setpoints dialog: values in the display unit, the checks in their order, and one
// UPDATE of what the user changed with the change bits of the limits that have a command.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"
#include "desktop/tagconfig/setpoints/setpoint_dlg.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

// Opens the dialog on a fixture tag, changes edits as text, presses OK through the helper and
// compares the stored row as one string. Limits start in ascending order, so a test can break a
// single relation by changing a single edit.
class SetpointsTest : public TagConfigTest {
protected:
    void SetUp() override {
        TagConfigTest::SetUp();
        // Ordered limits on every fixture tag: min 0, low-low 5, low 10, target 50,
        // high 90, high-high 95, max 100.
        Exec("UPDATE TAGS SET LOLOLIM=5, TARGET=50, HIHILIM=95, HYS=2.5, ALARMFLAGS=0, MODIFICATIONFLAGS=0");
    }
    std::unique_ptr<TSetpointDlg> Open(int tagId) { return std::make_unique<TSetpointDlg>(nullptr, db, tagId); }
    // OK; true when the dialog closed with OK.
    static bool Ok(TSetpointDlg& dialog) {
        // The result is reset first, so an earlier accepted OK on the same dialog cannot pass for
        // this one.
        dialog.setResult(QDialog::Rejected);
        dialog.OkBtnClick();
        return dialog.result() == QDialog::Accepted;
    }
    // The mark is a style sheet set on the edit itself, so an edit without one counts as unmarked.
    static bool Marked(const QLineEdit* edit) { return !edit->styleSheet().isEmpty(); }
    // Gives low-low, low, target, high, high-high, hysteresis, minimum, maximum and change bits,
    // joined by bars. With the limits from SetUp that is "5|10|50|90|95|2.5|0|100|0". A tag that
    // does not exist gives an empty string.
    QString Row(int tagId) {
        const QStringList rows = Rows(QStringLiteral("SELECT LOLOLIM, LOLIM, TARGET, HILIM, HIHILIM, HYS, MINRANGE, "
                                                     "MAXRANGE, MODIFICATIONFLAGS FROM TAGS WHERE TAGID=%1")
                                          .arg(tagId));
        return rows.value(0);
    }
    int Flags(int tagId) { return Rows(QStringLiteral("SELECT MODIFICATIONFLAGS FROM TAGS WHERE TAGID=%1").arg(tagId)).value(0).toInt(); }
    // The query helper shows a database null as the text <null>, so anything else in the column
    // counts as a time.
    bool ModificationTimeSet(int tagId) {
        return Rows(QStringLiteral("SELECT MODIFICATIONTIME FROM TAGS WHERE TAGID=%1").arg(tagId)).value(0) !=
               QLatin1String("<null>");
    }
};

TEST_P(SetpointsTest, ValuesShowInTheDisplayUnitAndCommandedOnesAreMarked) {
    // Parameter 2 is shown in °F, so the stored low limit 0 appears as 32 and the high limit 90 as
    // 90 * 1.8 + 32 = 194. Two limits get a command and the low limit gets none.
    Exec("UPDATE TAGS SET PARID=2, LOLIM=0, HILIMCMD='SET HI', LOLOLIMCMD='SET LL', ALARMFLAGS=2 WHERE TAGID=1003");
    auto dialog = Open(1003);
    EXPECT_EQ(dialog->windowTitle(), "Setpoints");
    EXPECT_EQ(dialog->codeEdit->text(), "T1003");
    EXPECT_FALSE(dialog->codeEdit->isEnabled());
    EXPECT_EQ(dialog->UnitLab->text(), QString::fromUtf8("\u00B0F"));
    EXPECT_EQ(dialog->loEdit->text(), "32");
    EXPECT_EQ(dialog->hiEdit->text(), "194");
    EXPECT_EQ(dialog->hysEdit->text(), "36.5");
    // The star stands for a limit with a command, and the note is visible when there are such
    // limits.
    EXPECT_EQ(dialog->valueLabels[svHi]->text(), "High limit*");
    EXPECT_EQ(dialog->valueLabels[svLoLo]->text(), "Low-Low limit*");
    EXPECT_EQ(dialog->valueLabels[svLo]->text(), "Low limit");
    EXPECT_FALSE(dialog->NoteLab->isHidden());
    EXPECT_FALSE(dialog->hysEdit->isHidden()) << "alarm flags show the hysteresis";
    dialog->show();
    SaveScreenshot(*dialog, QStringLiteral("setpoints_marked"));

    // 50 °F is (50 - 32) / 1.8 = 10, the low limit expected in the row.
    dialog->loEdit->setText(QStringLiteral("50"));
    ASSERT_TRUE(Ok(*dialog)) << ui.messages.join(" / ").toStdString();
    // Only the low limit was written; 194 read back would not give exactly 90 again.
    EXPECT_EQ(Row(1003), "5|10|50|90|95|2.5|0|100|0");
    EXPECT_TRUE(ModificationTimeSet(1003));

    // Without a display factor the registration unit is shown as it is stored.
    Exec("UPDATE PARAMS SET DISPFACTOR=0, UNIT='bar' WHERE PARID=2");
    // A new dialog is opened after the unit has changed. The low limit is the 10 stored above, now
    // shown without conversion.
    auto plain = Open(1003);
    EXPECT_EQ(plain->loEdit->text(), "10");
    EXPECT_EQ(plain->UnitLab->text(), "bar");
}

TEST_P(SetpointsTest, OnlyChangedLimitsWithACommandRaiseTheirBits) {
    // Bit 16 belongs to the low limit and bit 32 to the high limit. Tag 1003 has commands for
    // both; tag 1004 starts with a bit but has no command.
    Exec("UPDATE TAGS SET PARID=2, HILIMCMD='H', LOLIMCMD='L', MODIFICATIONFLAGS=16 WHERE TAGID=1003");
    Exec("UPDATE TAGS SET MODIFICATIONFLAGS=32 WHERE TAGID=1004");
    // A pointer to member names the edit before a dialog exists, so the table can be built first
    // and applied to each new dialog. A null text leaves the edits alone, and row is the complete
    // stored row expected afterwards.
    struct TChange {
        int tagId;
        QLineEdit* TSetpointDlg::*edit;
        const char* text;
        const char* row;
    };
    // The cases run in this order on the same data. The second finds bit 16 still stored by the
    // first and adds 32, giving 48; its 203 °F is (203 - 32) / 1.8 = 95, equal to the high-high
    // limit and accepted.
    const TChange cases[] = {
        // Unchanged OK: nothing written, no new bit, the stored bit of a commanded limit kept.
        {1003, &TSetpointDlg::hiEdit, nullptr, "5|10|50|90|95|2.5|0|100|16"},
        // A commanded high limit gets its bit.
        {1003, &TSetpointDlg::hiEdit, "203", "5|10|50|95|95|2.5|0|100|48"},
        // Without HILIMCMD no bit, and a bit without a command is cleared.
        {1004, &TSetpointDlg::hiEdit, "80", "5|10|50|80|95|2.5|0|100|0"},
        // The range has no bit.
        {1005, &TSetpointDlg::maxEdit, "120", "5|10|50|90|95|2.5|0|120|0"},
    };
    for (const TChange& c : cases) {
        auto dialog = Open(c.tagId);
        if (c.text) {
            ((*dialog).*c.edit)->setText(QString::fromLatin1(c.text));
        }
        ASSERT_TRUE(Ok(*dialog)) << c.tagId << " " << ui.messages.join(" / ").toStdString();
        EXPECT_EQ(Row(c.tagId), QString::fromLatin1(c.row)) << c.tagId << " " << (c.text ? c.text : "");
        EXPECT_TRUE(ModificationTimeSet(c.tagId));
    }
}

TEST_P(SetpointsTest, ABitAnotherProgramSetMeanwhileIsKept) {
    Exec("UPDATE TAGS SET HILIMCMD='H', LOLIMCMD='L' WHERE TAGID=1003");
    // The dialog is opened while the bits are still 0 and the other bit is stored afterwards, so
    // the dialog cannot know it from loading.
    auto dialog = Open(1003);
    Exec("UPDATE TAGS SET MODIFICATIONFLAGS=32 WHERE TAGID=1003");
    dialog->loEdit->setText(QStringLiteral("20"));
    ASSERT_TRUE(Ok(*dialog));
    // 0x30 is the foreign bit 32 plus 16 for the low limit just changed. Writing back the bits as
    // loaded would lose the 32.
    EXPECT_EQ(Flags(1003), 0x30);
}

TEST_P(SetpointsTest, ChecksMarkTheFirstFailingEditAndStoreNothing) {
    // With an alarm flag set the hysteresis edit is visible, which the last three cases need
    // because a hidden one is not checked.
    Exec("UPDATE TAGS SET ALARMFLAGS=1 WHERE TAGID=1003");
    // Each entry breaks one rule against a neighbouring value: a low limit of 4 lies below the
    // low-low 5, a high limit of 101 above the maximum 100, a high-high of 89 below the high limit
    // 90. A hysteresis of 0, an empty one and one that is no number are refused as well.
    const struct {
        QLineEdit* TSetpointDlg::*edit;
        const char* text;
        QLineEdit* TSetpointDlg::*marked;  // null: accepted
    } cases[] = {
        {&TSetpointDlg::minEdit, "abc", &TSetpointDlg::minEdit},
        {&TSetpointDlg::maxEdit, "-1", &TSetpointDlg::maxEdit},
        {&TSetpointDlg::loLoEdit, "-1", &TSetpointDlg::loLoEdit},
        {&TSetpointDlg::loEdit, "4", &TSetpointDlg::loEdit},
        {&TSetpointDlg::hiEdit, "101", &TSetpointDlg::hiEdit},
        {&TSetpointDlg::hiHiEdit, "89", &TSetpointDlg::hiHiEdit},
        // Inside the range but outside low..high.
        {&TSetpointDlg::targetEdit, "95", &TSetpointDlg::targetEdit},
        {&TSetpointDlg::hysEdit, "0", &TSetpointDlg::hysEdit},
        {&TSetpointDlg::hysEdit, "", &TSetpointDlg::hysEdit},
        {&TSetpointDlg::hysEdit, "x", &TSetpointDlg::hysEdit},
    };
    for (const auto& c : cases) {
        // A new dialog per case starts again from the stored row, so the refused text of the
        // previous case has no influence.
        auto dialog = Open(1003);
        ((*dialog).*c.edit)->setText(QString::fromLatin1(c.text));
        EXPECT_FALSE(Ok(*dialog)) << c.text;
        EXPECT_TRUE(Marked((*dialog).*c.marked)) << c.text;
        EXPECT_EQ(Row(1003), "5|10|50|90|95|2.5|0|100|0") << c.text;
    }
    // Equal limits are accepted; a marked edit loses its mark at the next OK.
    auto equal = Open(1003);
    // This failing OK first puts a mark on the low edit, so its absence after the accepted OK
    // means something.
    equal->loEdit->setText(QStringLiteral("x"));
    EXPECT_FALSE(Ok(*equal));
    // The five limits are set together before OK, since changing one alone to 50 could violate the
    // order against the others.
    for (QLineEdit* edit : {equal->loLoEdit, equal->loEdit, equal->targetEdit, equal->hiEdit, equal->hiHiEdit}) {
        edit->setText(QStringLiteral("50"));
    }
    ASSERT_TRUE(Ok(*equal));
    EXPECT_FALSE(Marked(equal->loEdit));
    EXPECT_EQ(Row(1003), "50|50|50|50|50|2.5|0|100|0");
}

TEST_P(SetpointsTest, AnglesWrapAndAHiddenHysteresisStays) {
    // Tag 1007 is an angle; limits near the new maximum stay in their turn.
    Exec("UPDATE TAGS SET MINRANGE=300, LOLOLIM=310, LOLIM=320, TARGET=330, HILIM=340, HIHILIM=350, MAXRANGE=360 "
         "WHERE TAGID=1007");
    auto angle = Open(1007);
    // The alarm flags are 0 and there is no hysteresis command, so the edit is hidden.
    EXPECT_TRUE(angle->hysEdit->isHidden());
    // One full turn is taken off, 800 - 360 = 440, and the result still lies above the minimum
    // 300. The limits between 310 and 350 keep their stored values.
    angle->maxEdit->setText(QStringLiteral("800"));
    angle->hysEdit->setText(QStringLiteral("0"));  // hidden: neither read nor written
    ASSERT_TRUE(Ok(*angle)) << ui.messages.join(" / ").toStdString();
    EXPECT_EQ(Row(1007), "310|320|330|340|350|2.5|300|440|0");

    // A command alone is enough to show the edit, although the alarm flags are still 0. The change
    // then raises bit 256, the one for the hysteresis.
    Exec("UPDATE TAGS SET HYSCMD='HYS' WHERE TAGID=1007");
    auto commanded = Open(1007);
    EXPECT_FALSE(commanded->hysEdit->isHidden());
    commanded->hysEdit->setText(QStringLiteral("3"));
    ASSERT_TRUE(Ok(*commanded));
    EXPECT_EQ(Row(1007), "310|320|330|340|350|3|300|440|256");
}

TEST_P(SetpointsTest, AFailedStoreKeepsTheDialogOpen) {
    // The dialog loads the tag while it exists and the row is deleted afterwards, so the failure
    // arises when storing. OK must then report it and not close as if the value had been saved.
    auto dialog = Open(1003);
    Exec("DELETE FROM TAGS WHERE TAGID=1003");
    dialog->hiEdit->setText(QStringLiteral("80"));
    EXPECT_FALSE(Ok(*dialog));
    EXPECT_EQ(ui.messages, QStringList{"The tag 1003 no longer exists"});
}

TEST_P(SetpointsTest, ACoordinateTagsValueEditOpensTheCoordinateEditor) {
    // Tag 1008 is a latitude.
    auto dialog = Open(1008);
    // The dialog is shown because the click below is delivered to the edit as a real mouse event.
    dialog->show();
    // The handler acts as the user of the editor: it checks that the limit 90 arrived as degrees,
    // minutes and seconds, types 45°30' and confirms. As a decimal that is 45 + 30 / 60 = 45.5,
    // the text expected in the edit.
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = dynamic_cast<TEditWGS84Dlg&>(shown);
        EXPECT_EQ(editor.windowTitle(), "Latitude");
        EXPECT_EQ(editor.posEdit->displayText(), QString::fromUtf8("90\u00B000'00.00\""));
        editor.posEdit->setText(QString::fromUtf8("45\u00B030'00.00\""));
        editor.OKBtn->click();
        return editor.result();
    });
    QTest::mouseClick(dialog->hiEdit, Qt::LeftButton);
    EXPECT_EQ(ui.dialogsRun, QStringList{"TEditWGS84Dlg"});
    EXPECT_EQ(dialog->hiEdit->text(), "45.5");

    // Other tags' edits take clicks as usual.
    auto plain = Open(1003);
    plain->show();
    // No handler is waiting here, and the count staying at 1 shows that the click opened no
    // further dialog.
    QTest::mouseClick(plain->hiEdit, Qt::LeftButton);
    EXPECT_EQ(ui.dialogsRun.size(), 1);
}

TEST_P(SetpointsTest, TheTagDialogsValueEditsOpenTheCoordinateEditorForCoordinateTypesOnly) {
    int tagId = 1009;  // a longitude
    TTagPropDlg dialog(nullptr, db, nullptr, &tagId, 101, 0.0, 0.0);
    dialog.show();
    ui.dialogs.push_back([](QDialog& shown) {
        auto& editor = dynamic_cast<TEditWGS84Dlg&>(shown);
        EXPECT_EQ(editor.windowTitle(), "Longitude");
        // The second entry of the sign box makes the value negative, so the maximum comes back as
        // -100.
        editor.signBox->setCurrentIndex(1);
        editor.OKBtn->click();
        return editor.result();
    });
    QTest::mouseClick(dialog.maxEdit, Qt::LeftButton);
    EXPECT_EQ(dialog.maxEdit->text(), "-100");
    // The first type is not a coordinate. The same edit is clicked again after the change, so the
    // decision must follow the type now selected, not the one the tag was loaded with.
    dialog.typeBox->setCurrentIndex(0);
    QTest::mouseClick(dialog.maxEdit, Qt::LeftButton);
    EXPECT_EQ(ui.dialogsRun.count("TEditWGS84Dlg"), 1);
}

// Parameterized suites are expanded when the test program starts, so the test defined below this
// line runs too.
QORV_INSTANTIATE_DATABASE_TEST(SetpointsTest);

// The setpoints dialog, the coordinate editor and the script type chooser open alone
// from the launcher's catalog on its fixture.
TEST_P(SetpointsTest, TheDialogsOfThisFamilyOpenAlone) {
    // An empty title means that the title is not compared. The text picked by shows proves that
    // the window has loaded its content, such as the code of the tag it was opened on.
    const struct {
        const char* name;
        const char* title;
        // The catalog hands out plain widgets, so each function casts to the class it expects;
        // another class makes the cast throw.
        std::function<QString(QWidget&)> shows;
        const char* shown;
    } windows[] = {
        {"setpoints", "", [](QWidget& w) { return dynamic_cast<TSetpointDlg&>(w).codeEdit->text(); }, "T1001"},
        {"latitude_editor", "Latitude",
         [](QWidget& w) { return dynamic_cast<TEditWGS84Dlg&>(w).signBox->currentText(); }, "S"},
        {"longitude_editor", "Longitude",
         [](QWidget& w) { return dynamic_cast<TEditWGS84Dlg&>(w).signBox->currentText(); }, "E"},
        {"calculation_script_type", "Type of calculation script",
         [](QWidget& w) { return dynamic_cast<TCalcFunDlg&>(w).TypeBox->currentItem()->text(); }, "= Copy"},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        // The name is asserted before Create so that a missing catalog entry is reported as such.
        ASSERT_TRUE(LaunchableWindows().Names().contains(window.name));
        // The loop owns the window, which is destroyed before the next one is opened.
        std::unique_ptr<QWidget> opened = LaunchableWindows().Create(window.name, fixture);
        ASSERT_NE(opened, nullptr);
        if (*window.title) {
            EXPECT_EQ(opened->windowTitle(), window.title);
        }
        EXPECT_EQ(window.shows(*opened), window.shown);
    }
}

}  // namespace
