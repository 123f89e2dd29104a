#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "datastore/values/script_runner.h"
#include "datastore/common/report_parameter.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/script_templates.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_save_durations.h"
#include "tests/desktop/support/tag_dialog_fixture.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

bool TagSaveMarked(const QWidget* control) {
    return control->property("tagCheckMarked").toBool();
}

void TagSaveAddInput(QTreeWidget* grid, const QString& id) {
    auto* row = new QTreeWidgetItem(grid);
    row->setText(0, id);
}

class TagSaveTest : public TagConfigTest {
protected:
    void SetUp() override {
        TagConfigTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        qorv::testing::AddTagDialogCollectors(db);
        // Stored tags whose limits pass the checks as loaded.
        Exec("UPDATE TAGS SET LOLOLIM=MINRANGE, LOLIM=MINRANGE, HILIM=MAXRANGE, HIHILIM=MAXRANGE "
             "WHERE MAXRANGE > MINRANGE");
    }
    std::unique_ptr<TTagPropDlg> Open(int id, int location = 101) {
        tagIdOut = id;
        return std::make_unique<TTagPropDlg>(nullptr, db, nullptr, &tagIdOut, location, 0.0, 0.0);
    }
    // A new tag whose base entries pass the checks: a level of 0..100 with no limits.
    std::unique_ptr<TTagPropDlg> OpenNew(int location = 101) {
        auto dialog = Open(0, location);
        dialog->codeEdit->setText("A");
        dialog->nameEdit->setText("B");
        dialog->parBox->setCurrentIndex(0);
        dialog->typeBox->setCurrentIndex(1);
        for (QLineEdit* limit : {dialog->loLoEdit, dialog->loEdit, dialog->targetEdit, dialog->hiEdit,
                                 dialog->hiHiEdit}) {
            limit->clear();
        }
        dialog->minEdit->setText("0");
        dialog->maxEdit->setText("100");
        return dialog;
    }
    // The saved row's columns, or "" when the dialog did not save.
    QString Saved(TTagPropDlg& dialog, const QString& columns) {
        dialog.OkBtnClick();
        if (dialog.result() != QDialog::Accepted) {
            QStringList marked = ui.messages;
            for (const QWidget* control : dialog.findChildren<QWidget*>()) {
                if (TagSaveMarked(control)) {
                    marked << control->objectName();
                }
            }
            return QStringLiteral("not saved: ") + marked.join(QLatin1Char('|'));
        }
        const QStringList rows = Rows(QStringLiteral("SELECT %1 FROM TAGS WHERE TAGID=%2").arg(columns).arg(tagIdOut));
        return rows.value(0);
    }
    void MakeCalculated(TTagPropDlg& dialog) {
        dialog.CalcTagBox->setChecked(true);
        dialog.CalcTagBoxClick();
        TagSaveAddInput(dialog.inputGrid, "1001");
        dialog.ScriptMemo->setPlainText("function CalculateValue(a) { return a[0]; }");
    }

    int tagIdOut = 0;
};

TEST(TagSaveDurations, MaskedTextsReadAsDays) {
    using namespace TagSaveDurations;
    EXPECT_DOUBLE_EQ(DayTimeValue("24:30:00"), 1);
    EXPECT_DOUBLE_EQ(DayTimeValue("25:00:00"), 0);
    EXPECT_DOUBLE_EQ(DayTimeValue("12:00:00"), 0.5);
    EXPECT_DOUBLE_EQ(DayTimeValue("00:90:00"), 1.5 / 24) << "minutes carry into the hours";
    EXPECT_DOUBLE_EQ(DayTimeValue("xx:00:60"), 1.0 / 1440);
    EXPECT_DOUBLE_EQ(DaysAndTimeValue("01-12:00:00"), 1.5);
    EXPECT_DOUBLE_EQ(DaysAndTimeValue("00-36:00:00"), 1.5) << "hours carry into the days";
    EXPECT_DOUBLE_EQ(ShiftValue("02:00:00", 1), 2.0 / 24);
    EXPECT_DOUBLE_EQ(ShiftValue("24:00:00", 3), 3) << "a day or more counts as the window";
}

TEST_P(TagSaveTest, ChecksMarkTheirControlOrCompleteTheEntries) {
    const struct {
        const char* name;
        std::function<void(TTagPropDlg&)> enter;
        const char* columns;
        const char* saved;  // "" when the check must refuse
        std::function<QWidget*(TTagPropDlg&)> marked;
    } cases[] = {
        {"limits empty", [](TTagPropDlg&) {}, "LOLOLIM, LOLIM, HILIM, HIHILIM, TARGET", "0|0|100|100|50", {}},
        {"low equals high",
         [](TTagPropDlg& d) {
             d.loEdit->setText("60");
             d.hiEdit->setText("60");
         },
         "", "", [](TTagPropDlg& d) { return d.hiEdit; }},
        {"target outside",
         [](TTagPropDlg& d) {
             d.loEdit->setText("10");
             d.hiEdit->setText("90");
             d.targetEdit->setText("150");
         },
         "TARGET", "50", {}},
        {"high-high above the range", [](TTagPropDlg& d) { d.hiHiEdit->setText("120"); }, "HIHILIM, HILIM", "100|100",
         {}},
        {"alarm without hysteresis", [](TTagPropDlg& d) { d.HiCB->setChecked(true); }, "", "",
         [](TTagPropDlg& d) { return d.hysEdit; }},
        {"window 24:30:00",
         [](TTagPropDlg& d) {
             d.HiCB->setChecked(true);
             d.hysEdit->setText("1");
             d.AlarmAvgBox->setChecked(true);
             d.AlarmWindowEdit->setText("24:30:00");
         },
         "ALARMWINDOW, ALARMFLAGS", "1|32", {}},
        {"window 25:00:00",
         [](TTagPropDlg& d) {
             d.HiCB->setChecked(true);
             d.hysEdit->setText("1");
             d.AlarmAvgBox->setChecked(true);
             d.AlarmWindowEdit->setText("25:00:00");
         },
         "", "", [](TTagPropDlg& d) { return d.AlarmWindowEdit; }},
        {"factor 0", [](TTagPropDlg& d) { d.FactorEdit->setText("0"); }, "", "",
         [](TTagPropDlg& d) { return d.FactorEdit; }},
        {"angle 0..720",
         [](TTagPropDlg& d) {
             d.typeBox->setCurrentIndex(6);
             d.maxEdit->setText("720");
             d.loEdit->setText("30");
             d.targetEdit->setText("100");
             d.hiEdit->setText("700");
             d.hiHiEdit->setText("700");
         },
         "MINRANGE, LOLIM, TARGET, MAXRANGE", "360|390|460|720", {}},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.name);
        auto dialog = OpenNew();
        check.enter(*dialog);
        if (check.marked) {
            dialog->OkBtnClick();
            EXPECT_NE(dialog->result(), QDialog::Accepted);
            EXPECT_TRUE(TagSaveMarked(check.marked(*dialog)));
            EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join("|").toStdString();
        } else {
            EXPECT_EQ(Saved(*dialog, QString::fromLatin1(check.columns)), QString::fromLatin1(check.saved))
                << ui.messages.join("|").toStdString();
        }
    }
    auto marked = OpenNew();
    marked->HiCB->setChecked(true);
    marked->OkBtnClick();
    EXPECT_EQ(marked->PageControl->currentWidget(), marked->AdditionalSheet);
}

TEST_P(TagSaveTest, AggregationWindowAndShiftAreStoredInDays) {
    const struct {
        const char* window;
        const char* shift;
        const char* saved;
    } windows[] = {{"01-00:00:00", "12:00:00", "1|-0.5|1"}, {"00-00:00:00", "12:00:00", "0|0|1"}};
    for (const auto& window : windows) {
        auto dialog = OpenNew();
        MakeCalculated(*dialog);
        dialog->CalcWindowBox->setChecked(true);
        dialog->CalcWindowEdit->setText(window.window);
        dialog->AggLeftRB->setChecked(true);
        dialog->WindowShiftEdit->setText(window.shift);
        dialog->WindowShiftBox->setCurrentText("Back");
        EXPECT_EQ(Saved(*dialog, "CALCWINDOW, CALCWINDOWSHIFT, CALCMODE"), window.saved) << window.window;
    }
    auto empty = OpenNew();
    empty->CalcTagBox->setChecked(true);
    empty->CalcTagBoxClick();
    empty->OkBtnClick();
    EXPECT_TRUE(TagSaveMarked(empty->AddInputBtn));
    EXPECT_EQ(empty->CalcControl->currentWidget(), empty->InputSheet);
}

TEST_P(TagSaveTest, ChangeFlagsAreKeptOnlyWithACommandInTheUnitsMask) {
    Exec("UPDATE TAGS SET MODIFICATIONFLAGS=18 WHERE TAGID IN (1001, 1202)");
    Exec("UPDATE TAGS SET LOLIMCMD='SYNC=1', TARGETCMD='' WHERE TAGID=1202");
    auto hidden = Open(1001);
    ASSERT_TRUE(hidden->cmdGrp->isHidden());
    EXPECT_EQ(Saved(*hidden, "MODIFICATIONFLAGS"), "0");
    auto synced = Open(1202, 102);
    EXPECT_EQ(synced->commandMask, 0x178u);
    EXPECT_EQ(Saved(*synced, "MODIFICATIONFLAGS"), "16");
}

TEST_P(TagSaveTest, TheFirstTagOfAnEmptyTableGetsIdAndOrderOne) {
    Exec("DELETE FROM INPUTTAGS");
    Exec("DELETE FROM SETPOINTTAGS");
    Exec("DELETE FROM TAGS");
    auto dialog = OpenNew();
    EXPECT_EQ(Saved(*dialog, "TAGID, ORDERNR, HIALARM"), "1|1|-1");
    EXPECT_EQ(tagIdOut, 1);
}

TEST_P(TagSaveTest, InputsKeepTheirRowNumbersAndCountTheirReferences) {
    auto dialog = OpenNew();
    MakeCalculated(*dialog);
    TagSaveAddInput(dialog->inputGrid, "x");
    TagSaveAddInput(dialog->inputGrid, "1003");
    dialog->OkBtnClick();
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join("|").toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT INPUTTAGID, ORDERNR FROM INPUTTAGS WHERE TAGID=%1 ORDER BY ORDERNR")
                       .arg(tagIdOut)),
              QStringList({"1001|1", "1003|3"}));
    EXPECT_EQ(Rows("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=1003"), QStringList{"1"});

    Exec("UPDATE TAGS SET INPUTREFCNT=2 WHERE TAGID=1002");
    auto unchecked = Open(1201, 102);
    ASSERT_EQ(unchecked->inputGrid->topLevelItemCount(), 2);
    unchecked->CalcTagBox->setChecked(false);
    unchecked->CalcTagBoxClick();
    EXPECT_EQ(Saved(*unchecked, "CALCSCRIPT"), "<null>");
    EXPECT_EQ(Rows("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=1002"), QStringList{"0"});
}

TEST_P(TagSaveTest, AFailedSaveRollsBackAndTheNextOkInsertsOnce) {
    Exec("ALTER TABLE DENSITYTAGS RENAME TO DENSITYTAGSAWAY");
    auto dialog = OpenNew();
    dialog->setpointsChanged = true;
    dialog->OkBtnClick();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(ui.messages.size(), 1) << "the failure only, no notice of a save";
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TAGS WHERE TAGCODE='A'"), QStringList{"0"});
    Exec("ALTER TABLE DENSITYTAGSAWAY RENAME TO DENSITYTAGS");
    dialog->OkBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TAGS WHERE TAGCODE='A'"), QStringList{"1"});
    EXPECT_TRUE(ui.messages.last().startsWith("You need to re-start all concerned collectors"));
}

TEST_P(TagSaveTest, TheScriptRunsOnTheInputsBeforeItIsSavedAndInTheTest) {
    auto sum = OpenNew();
    MakeCalculated(*sum);
    TagSaveAddInput(sum->inputGrid, "1003");
    sum->ScriptMemo->setPlainText("return aInputData[0][2] + aInputData[1][2];");
    ASSERT_TRUE(sum->BuildInputData()) << ui.messages.join("|").toStdString();
    const QStringList lines = sum->ArrayMemo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    const double expected = lines[0].section(QLatin1Char(','), 2, 2).toDouble() +
                            lines[1].section(QLatin1Char(','), 2, 2).toDouble();
    sum->ScriptBtnClick();
    EXPECT_NEAR(sum->resultEdit->text().toDouble(), expected, 1e-9) << ui.messages.join("|").toStdString();
    EXPECT_NE(Saved(*sum, "TAGCODE").left(9), "not saved");

    TScriptRunner::OfThisThread().SetTimeout(300);
    auto endless = OpenNew();
    MakeCalculated(*endless);
    endless->ScriptMemo->setPlainText("while (true) {}");
    endless->OkBtnClick();
    TScriptRunner::OfThisThread().SetTimeout(TScriptRunner::kDefaultTimeoutMs);
    EXPECT_NE(endless->result(), QDialog::Accepted);
    EXPECT_TRUE(TagSaveMarked(endless->ScriptMemo));
    EXPECT_EQ(endless->CalcControl->currentWidget(), endless->ScriptSheet);
}

TEST(ScriptTemplates, EveryLineEndsWithCarriageReturnAndLineFeed) {
    EXPECT_EQ(ScriptTemplateAt(0).script,
              "if(aInputData.length>0)\r\n  if(aInputData[0][5]>0)//Value available\r\n"
              "    return aInputData[0][2]; //return the value\r\n");
    EXPECT_EQ(ScriptTemplateAt(3).script,
              "var dResult=0.0;\r\n\r\nfor(var iTag=0; iTag<aInputData.length; iTag++)\r\n{\r\n"
              "  if(aInputData[iTag][5]<=0) return; //No value available\r\n"
              "  dResult += aInputData[iTag][2]; //Add\r\n}\r\n\r\nreturn dResult;\r\n");
    EXPECT_TRUE(ScriptTemplateAt(4).script.contains("  else dResult -= aInputData[iTag][2]; //Subtract\r\n"));
    EXPECT_EQ(ScriptTemplateAt(1).inputs[1], std::make_pair(QString("Tag to multiply by"), QString("Multiplier")));
    EXPECT_TRUE(ScriptTemplateAt(kScriptFromArchive).script.isEmpty());
}

TEST_P(TagSaveTest, ATemplatesInputsAreLinkedToTagsAndBecomeTheInputRows) {
    // The stand-in selector gives way to the real dialogs again, whatever the outcome.
    struct TRealDialogsBack {
        ~TRealDialogsBack() { RegisterDesktopComponents(); }
    } realDialogsBack;
    QStringList offered;
    QString caption, filter;
    DesktopDialogs().Register("TReportTagSelectorDlg", [&](TDialogRequest& request) {
        caption = request.caption;
        filter = request.filter;
        for (TReportParameter* parameter : *request.parameters) {
            offered << parameter->Name + "=" + parameter->Value;
        }
        (*request.parameters)[0]->Value = "1001";
        (*request.parameters)[1]->Value = "1003";
        return int(QDialog::Accepted);
    });
    auto dialog = OpenNew();
    ui.dialogs.push_back([](QDialog& shown) {
        auto& chooser = dynamic_cast<TCalcFunDlg&>(shown);
        EXPECT_EQ(chooser.windowTitle(), "Type of calculation script");
        EXPECT_EQ(chooser.TypeBox->currentRow(), 0);
        chooser.TypeBox->setCurrentRow(2);
        SaveScreenshot(chooser, "tag_dialog_script_types");
        chooser.OkBtnClick();
        return chooser.result();
    });
    dialog->CalcTagBox->setChecked(true);
    dialog->CalcTagBoxClick();
    EXPECT_EQ(caption, "Link calculation parameters to tags");
    EXPECT_EQ(filter, "TAGID <> 0");
    EXPECT_EQ(offered, QStringList({"Tag to divide=", "Tag to divide by="}));
    EXPECT_EQ(dialog->ScriptMemo->toPlainText(), ScriptTemplateAt(2).script.replace("\r\n", "\n"));
    ASSERT_EQ(dialog->inputGrid->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->inputGrid->topLevelItem(1)->text(0), "1003");
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->CalcSheet);
    dialog->CalcControl->setCurrentWidget(dialog->ScriptSheet);
    SaveScreenshot(*dialog, "tag_dialog_script_page");
}

}  // namespace

QORV_INSTANTIATE_DATABASE_TEST(TagSaveTest);
