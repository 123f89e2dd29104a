/*
 * Drives the tag properties dialog against a test database: tests fill in its controls, press OK
 * and compare the stored rows, the marked controls and the messages with what is expected. The
 * fixture opens a dialog on a stored or a new tag, and the dialog hands the saved id back through
 * tagIdOut, which the row queries then use. Refused entries are recognised by a result other than
 * Accepted, together with a check mark on the control at fault. The round-trip test flattens all
 * compared fields into text before saving and after reopening. Duration parsing and the script
 * templates are tested without a database.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "datastore/values/script_runner.h"
#include "desktop/chartsreports/chartsreports_components.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "datastore/common/report_parameter.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/script_templates.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_save_durations.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/desktop/support/tag_dialog_fixture.h"
#include "tests/desktop/tagconfig/tagconfig_test.h"

namespace {

using qorv::testing::TagConfigTest;

bool TagSaveMarked(const QWidget* control) {
    return IsCheckMarked(control);
}

// The share of a control's picture that is plainly red.
double TagSaveRedShare(QWidget* control) {
    const QImage picture = control->grab().toImage();
    int red = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            // Pure red (255, 0, 0) counts, while a pale red such as (255, 128, 128) does not, so
            // tinted borders or text smoothing add little to the share.
            red += colour.red() > 200 && colour.green() < 80 && colour.blue() < 80 ? 1 : 0;
        }
    }
    // A null picture has no area, so it yields 0 instead of dividing by zero.
    return picture.isNull() ? 0 : double(red) / (picture.width() * picture.height());
}

// Every field of the dialog's pages as "objectName=value", sorted: texts, choices,
// numbers, check marks, the check lists' items and the grids' ids (the grids' other
// columns and the product's text are read from the linked tags).
QStringList TagSaveFields(const TTagPropDlg& dialog) {
    // Left out because they are not entries: ArrayMemo and resultEdit, for instance, are filled by
    // building the input data and running the script, so they would differ between the dialog that
    // was filled in and the one reopened.
    const QStringList derived{"idEdit", "ArrayMemo", "resultEdit", "productEdit"};
    QStringList fields;
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        const QString name = control->objectName();
        // Qt gives inner widgets names such as qt_spinbox_lineedit; their content is already
        // covered by the control that contains them.
        if (name.isEmpty() || name.startsWith("qt_") || derived.contains(name)) {
            continue;
        }
        QString value;
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            value = edit->text();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            value = memo->toPlainText();
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            value = list->currentText();
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            // Reads the number alone, without any prefix or suffix the box displays.
            value = QString::number(spin->value());
        } else if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
            // Covers check boxes and radio buttons alike. A plain push button is not checkable, so
            // it falls through to the last branch and is left out.
            value = button->isChecked() ? "checked" : "-";
        } else if (auto* checks = qobject_cast<QListWidget*>(control)) {
            for (int row = 0; row < checks->count(); ++row) {
                // One character per row keeps the positions visible: five items with the second
                // and fourth ticked read ".x.x.".
                value += checks->item(row)->checkState() == Qt::Checked ? 'x' : '.';
            }
        } else if (auto* grid = qobject_cast<QTreeWidget*>(control)) {
            // In spGrid the kind in column 0 is an entry as much as the id in column 1, so a row
            // reads "Target;1004;". Other grids carry the id in column 0 and give only that.
            const int columns = grid == dialog.spGrid ? 2 : 1;
            for (int row = 0; row < grid->topLevelItemCount(); ++row) {
                for (int column = 0; column < columns; ++column) {
                    value += grid->topLevelItem(row)->text(column) + ';';
                }
            }
        } else {
            continue;
        }
        fields << name + "=" + value;
    }
    // The order of child widgets can change when one is raised, so two dialogs are comparable only
    // after sorting.
    fields.sort();
    return fields;
}

// Constructing the item with the grid as parent appends it as the last row and gives the grid
// ownership, so nothing has to be deleted here. The same holds for the input rows below.
void TagSaveAddSetpoint(QTreeWidget* grid, const QString& kind, const QString& id) {
    auto* row = new QTreeWidgetItem(grid);
    row->setText(0, kind);
    row->setText(1, id);
}

void TagSaveAddInput(QTreeWidget* grid, const QString& id) {
    auto* row = new QTreeWidgetItem(grid);
    row->setText(0, id);
}

// Fixture for the save tests. It adds collectors and consistent limits to the base data, and
// offers helpers to open a dialog, make its tag calculated and read back what OK stored.
class TagSaveTest : public TagConfigTest {
protected:
    void SetUp() override {
        TagConfigTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function. Without this check the
        // statements below would run on a database that was not set up.
        ASSERT_FALSE(HasFatalFailure());
        qorv::testing::AddTagDialogCollectors(db);
        // Stored tags whose limits pass the checks as loaded.
        Exec("UPDATE TAGS SET LOLOLIM=MINRANGE, LOLIM=MINRANGE, HILIM=MAXRANGE, HIHILIM=MAXRANGE "
             "WHERE MAXRANGE > MINRANGE");
    }
    // An id of 0 opens a new tag. The dialog keeps a pointer to tagIdOut, which each call
    // overwrites, so finish with Saved on one dialog before opening the next.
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
            // Blank limits are completed on saving: with the range 0..100 set below, the two low
            // ones become 0, the two high ones 100 and the target 50.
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
            // On a refusal the returned text starts with "not saved" and lists the messages and
            // marked controls, so a failed comparison shows the reason. Callers that only need
            // success compare the first nine characters.
            QStringList marked = ui.messages;
            for (const QWidget* control : dialog.findChildren<QWidget*>()) {
                if (TagSaveMarked(control)) {
                    marked << control->objectName();
                }
            }
            return QStringLiteral("not saved: ") + marked.join(QLatin1Char('|'));
        }
        // By now tagIdOut holds the id the dialog stored, also for a new tag. The columns come
        // back as one string joined by '|', for example "1|32".
        const QStringList rows = Rows(QStringLiteral("SELECT %1 FROM TAGS WHERE TAGID=%2").arg(columns).arg(tagIdOut));
        return rows.value(0);
    }
    void MakeCalculated(TTagPropDlg& dialog) {
        dialog.CalcTagBox->setChecked(true);
        // setChecked does not emit clicked, so the handler is called by hand. It can fill the
        // inputs and the script from a template, which is why the test's own entries follow it.
        dialog.CalcTagBoxClick();
        TagSaveAddInput(dialog.inputGrid, "1001");
        dialog.ScriptMemo->setPlainText("function CalculateValue(a) { return a[0]; }");
    }

    int tagIdOut = 0;
};

TEST(TagSaveDurations, MaskedTextsReadAsDays) {
    using namespace TagSaveDurations;
    // Results are fractions of a day. An hour part of 24 reads as exactly one day and drops the 30
    // minutes, while 25 hours reads as 0, a window the dialog refuses.
    EXPECT_DOUBLE_EQ(DayTimeValue("24:30:00"), 1);
    EXPECT_DOUBLE_EQ(DayTimeValue("25:00:00"), 0);
    EXPECT_DOUBLE_EQ(DayTimeValue("12:00:00"), 0.5);
    // 90 minutes are 1.5 hours, hence 1.5 / 24 = 0.0625 of a day.
    EXPECT_DOUBLE_EQ(DayTimeValue("00:90:00"), 1.5 / 24) << "minutes carry into the hours";
    // The unreadable hours count as 0, and 60 seconds carry into one minute, 1/1440 of a day.
    EXPECT_DOUBLE_EQ(DayTimeValue("xx:00:60"), 1.0 / 1440);
    EXPECT_DOUBLE_EQ(DaysAndTimeValue("01-12:00:00"), 1.5);
    EXPECT_DOUBLE_EQ(DaysAndTimeValue("00-36:00:00"), 1.5) << "hours carry into the days";
    // The second argument is the window in days. Two hours stay 2/24 whatever the window, but
    // 24:00:00 yields the whole window, here 3 days.
    EXPECT_DOUBLE_EQ(ShiftValue("02:00:00", 1), 2.0 / 24);
    EXPECT_DOUBLE_EQ(ShiftValue("24:00:00", 3), 3) << "a day or more counts as the window";
}

TEST_P(TagSaveTest, ChecksMarkTheirControlOrCompleteTheEntries) {
    const struct {
        const char* name;
        std::function<void(TTagPropDlg&)> enter;
        const char* columns;
        const char* saved;  // "" when the check must refuse
        // Decides what the case expects. If set, OK must refuse and mark the returned control, and
        // columns and saved are not looked at; if empty, OK must save and the columns must equal
        // saved.
        std::function<QWidget*(TTagPropDlg&)> marked;
    } cases[] = {
        {"limits empty", [](TTagPropDlg&) {}, "LOLOLIM, LOLIM, HILIM, HIHILIM, TARGET", "0|0|100|100|50", {}},
        {"low equals high",
         [](TTagPropDlg& d) {
             // Low and high must differ: equal values are refused and the mark goes to the high
             // one.
             d.loEdit->setText("60");
             d.hiEdit->setText("60");
         },
         "", "", [](TTagPropDlg& d) { return d.hiEdit; }},
        {"target outside",
         [](TTagPropDlg& d) {
             // A target outside the limits does not block the save but is replaced by 50, the
             // middle of 10..90 and also of 0..100.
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
             // A ticked alarm needs a hysteresis, as the case above shows, so one is entered to
             // let the check reach the window. 24:30:00 is stored as 1 day, and flag 32 is the
             // high alarm.
             d.HiCB->setChecked(true);
             d.hysEdit->setText("1");
             d.AlarmAvgBox->setChecked(true);
             d.AlarmWindowEdit->setText("24:30:00");
         },
         "ALARMWINDOW, ALARMFLAGS", "1|32", {}},
        {"window 25:00:00",
         [](TTagPropDlg& d) {
             // Same entries as before except for the window, so the refusal can only come from
             // 25:00:00, which reads as 0 days.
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
             // With a maximum of 720, the entries below 360 are stored one full turn higher: 0
             // becomes 360, 30 becomes 390 and 100 becomes 460. The maximum of 720 stays as
             // entered.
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
        // A fresh dialog for each case, so marks and entries of one cannot influence the next.
        auto dialog = OpenNew();
        check.enter(*dialog);
        if (check.marked) {
            dialog->OkBtnClick();
            EXPECT_NE(dialog->result(), QDialog::Accepted);
            EXPECT_TRUE(TagSaveMarked(check.marked(*dialog)));
            // A refused entry is shown by its mark alone, without a message box. Nothing here
            // clears the messages between cases, so one raised by an earlier save would fail this
            // too.
            EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join("|").toStdString();
        } else {
            EXPECT_EQ(Saved(*dialog, QString::fromLatin1(check.columns)), QString::fromLatin1(check.saved))
                << ui.messages.join("|").toStdString();
        }
    }
    auto marked = OpenNew();
    marked->HiCB->setChecked(true);
    marked->OkBtnClick();
    // The limit fields and the hysteresis are checked in one go, so the refusal must also turn to
    // the page that holds the marked field.
    EXPECT_EQ(marked->PageControl->currentWidget(), marked->AdditionalSheet);
}

TEST_P(TagSaveTest, AggregationWindowAndShiftAreStoredInDays) {
    // Saved texts are window, shift and mode. One day with 12 hours back gives 1 and -0.5; with a
    // zero window there is nothing to shift, so the same 12 hours are stored as 0 while the mode
    // stays 1.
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
    // A calculated tag without a single input is refused. The mark goes to the button that adds
    // one, and the inner page with the inputs comes to the front.
    auto empty = OpenNew();
    empty->CalcTagBox->setChecked(true);
    empty->CalcTagBoxClick();
    empty->OkBtnClick();
    EXPECT_TRUE(TagSaveMarked(empty->AddInputBtn));
    EXPECT_EQ(empty->CalcControl->currentWidget(), empty->InputSheet);
}

TEST_P(TagSaveTest, ChangeFlagsAreKeptOnlyWithACommandInTheUnitsMask) {
    // 18 is 0x12, that is the bits 0x10 and 0x02, so one flag can be kept while the other is
    // dropped.
    Exec("UPDATE TAGS SET MODIFICATIONFLAGS=18 WHERE TAGID IN (1001, 1202)");
    Exec("UPDATE TAGS SET LOLIMCMD='SYNC=1', TARGETCMD='' WHERE TAGID=1202");
    auto hidden = Open(1001);
    // With the command group hidden no flag has a command to belong to, so both bits are cleared
    // on saving.
    ASSERT_TRUE(hidden->cmdGrp->isHidden());
    EXPECT_EQ(Saved(*hidden, "MODIFICATIONFLAGS"), "0");
    auto synced = Open(1202, 102);
    // 0x178 contains 0x10 but not 0x02, so of the stored 18 only 16 can remain.
    EXPECT_EQ(synced->commandMask, 0x178u);
    EXPECT_EQ(Saved(*synced, "MODIFICATIONFLAGS"), "16");
}

TEST_P(TagSaveTest, TheFirstTagOfAnEmptyTableGetsIdAndOrderOne) {
    // Input rows refer to tags by TAGID and INPUTTAGID, so they are deleted before TAGS; the other
    // way round they would point at tags that are gone.
    Exec("DELETE FROM INPUTTAGS");
    Exec("DELETE FROM SETPOINTTAGS");
    Exec("DELETE FROM TAGS");
    auto dialog = OpenNew();
    // With no rows there is no highest id or order number to continue from, and both must still
    // start at 1.
    EXPECT_EQ(Saved(*dialog, "TAGID, ORDERNR, HIALARM"), "1|1|-1");
    EXPECT_EQ(tagIdOut, 1);
}

TEST_P(TagSaveTest, InputsKeepTheirRowNumbersAndCountTheirReferences) {
    auto dialog = OpenNew();
    MakeCalculated(*dialog);
    // A row whose id is not a number is not stored, but it still uses up its place: 1001 is row 1,
    // "x" row 2, and 1003 keeps order number 3.
    TagSaveAddInput(dialog->inputGrid, "x");
    TagSaveAddInput(dialog->inputGrid, "1003");
    dialog->OkBtnClick();
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join("|").toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT INPUTTAGID, ORDERNR FROM INPUTTAGS WHERE TAGID=%1 ORDER BY ORDERNR")
                       .arg(tagIdOut)),
              QStringList({"1001|1", "1003|3"}));
    EXPECT_EQ(Rows("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=1003"), QStringList{"1"});

    // Starts from a count of 2 on purpose. Taking one off would leave 1; the 0 expected below is
    // what counting the remaining references gives.
    Exec("UPDATE TAGS SET INPUTREFCNT=2 WHERE TAGID=1002");
    auto unchecked = Open(1201, 102);
    ASSERT_EQ(unchecked->inputGrid->topLevelItemCount(), 2);
    unchecked->CalcTagBox->setChecked(false);
    unchecked->CalcTagBoxClick();
    // Unticking the box removes the calculation, so the script column becomes NULL, which Rows
    // spells "<null>".
    EXPECT_EQ(Saved(*unchecked, "CALCSCRIPT"), "<null>");
    EXPECT_EQ(Rows("SELECT INPUTREFCNT FROM TAGS WHERE TAGID=1002"), QStringList{"0"});
}

TEST_P(TagSaveTest, AFailedSaveRollsBackAndTheNextOkInsertsOnce) {
    // With the table renamed away a statement of the save fails, although the entries themselves
    // pass every check.
    Exec("ALTER TABLE DENSITYTAGS RENAME TO DENSITYTAGSAWAY");
    auto dialog = OpenNew();
    // Makes the notice about restarting the collectors due, so the single message expected below
    // proves that it is held back when the save fails.
    dialog->setpointsChanged = true;
    dialog->OkBtnClick();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(ui.messages.size(), 1) << "the failure only, no notice of a save";
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TAGS WHERE TAGCODE='A'"), QStringList{"0"});
    Exec("ALTER TABLE DENSITYTAGSAWAY RENAME TO DENSITYTAGS");
    // Presses OK again on the same dialog. The failed attempt must leave it treating the tag as
    // new; a remembered id would lead to an update of a row that was rolled back.
    dialog->OkBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TAGS WHERE TAGCODE='A'"), QStringList{"1"});
    // Looks at the last message because the one from the failed attempt is still first in the
    // list.
    EXPECT_TRUE(ui.messages.last().startsWith("You need to re-start all concerned collectors"));
}

TEST_P(TagSaveTest, TheScriptRunsOnTheInputsBeforeItIsSavedAndInTheTest) {
    auto sum = OpenNew();
    MakeCalculated(*sum);
    TagSaveAddInput(sum->inputGrid, "1003");
    // aInputData has one entry per input row, and index 2 of an entry is its value, so this adds
    // the values of 1001 and 1003.
    sum->ScriptMemo->setPlainText("return aInputData[0][2] + aInputData[1][2];");
    ASSERT_TRUE(sum->BuildInputData()) << ui.messages.join("|").toStdString();
    const QStringList lines = sum->ArrayMemo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // ArrayMemo shows one input per line with commas between the elements. section counts from 0,
    // so "a,b,c,d" gives "c", the same element the script reads as [2].
    const double expected = lines[0].section(QLatin1Char(','), 2, 2).toDouble() +
                            lines[1].section(QLatin1Char(','), 2, 2).toDouble();
    sum->ScriptBtnClick();
    // The result went through text and back, so it is compared with a small tolerance.
    EXPECT_NEAR(sum->resultEdit->text().toDouble(), expected, 1e-9) << ui.messages.join("|").toStdString();
    EXPECT_NE(Saved(*sum, "TAGCODE").left(9), "not saved");

    // Saving runs the script first, so an endless one would hold OK until the time limit. 300 ms
    // keeps the test short.
    TScriptRunner::OfThisThread().SetTimeout(300);
    auto endless = OpenNew();
    MakeCalculated(*endless);
    endless->ScriptMemo->setPlainText("while (true) {}");
    endless->OkBtnClick();
    // The runner is shared by whatever runs on this thread, so the default limit is restored
    // before any check; later scripts would otherwise be cut off after 300 ms.
    TScriptRunner::OfThisThread().SetTimeout(TScriptRunner::kDefaultTimeoutMs);
    EXPECT_NE(endless->result(), QDialog::Accepted);
    EXPECT_TRUE(TagSaveMarked(endless->ScriptMemo));
    EXPECT_EQ(endless->CalcControl->currentWidget(), endless->ScriptSheet);
}

TEST_P(TagSaveTest, AnAgeLimitSwitchedOnAtItsDefaultIsStored) {
    // Both 0 and NULL stand for no age limit and must open with the box unticked.
    for (const char* stored : {"0", "NULL"}) {
        SCOPED_TRACE(stored);
        Exec(QStringLiteral("UPDATE TAGS SET MAXAGE=%1 WHERE TAGID=1001").arg(stored));
        auto dialog = Open(1001);
        ASSERT_FALSE(dialog->MaxAgeCB->isChecked());
        // Only the box is clicked and the number is left as offered. A save that relied on the
        // number having been edited would lose the 365 days.
        dialog->MaxAgeCB->click();
        ASSERT_EQ(dialog->MaxAgeSpin->text() + " " + dialog->MaxAgeBox->currentText(), "365 Day(s)");
        EXPECT_EQ(Saved(*dialog, "MAXAGE"), "365");
        auto reopened = Open(1001);
        EXPECT_TRUE(reopened->MaxAgeCB->isChecked());
        EXPECT_EQ(reopened->MaxAgeSpin->value(), 365);
    }
}

TEST_P(TagSaveTest, EachAlarmBoxCaptionNamesTheLimitOfItsFlag) {
    auto dialog = OpenNew();
    dialog->PageControl->setCurrentWidget(dialog->AdditionalSheet);
    // Positions are valid only after the page has been shown and laid out, and the sort below
    // depends on them.
    qorv::testing::ShowAndSettle(*dialog, 20);
    QStringList captions;
    QList<QCheckBox*> boxes = {dialog->LoLoCB, dialog->LoCB, dialog->HiCB, dialog->HiHiCB};
    std::sort(boxes.begin(), boxes.end(), [](QCheckBox* a, QCheckBox* b) { return a->x() < b->x(); });
    for (QCheckBox* box : boxes) {
        captions << box->text().trimmed();
    }
    EXPECT_EQ(captions, QStringList({"Low-Low", "Low limit", "High limit", "High-High"})) << "left to right";
    // Ticked by caption, as an operator does.
    for (QCheckBox* box : dialog->AdditionalSheet->findChildren<QCheckBox*>()) {
        // Finding the boxes by caption instead of by member ties the visible text to the stored
        // flag: two swapped captions would tick the wrong boxes.
        if (box->text() == "Low limit" || box->text() == "High limit") {
            box->click();
        }
    }
    // Without a hysteresis the ticked alarms would make the save refuse.
    dialog->hysEdit->setText("1");
    EXPECT_EQ(Saved(*dialog, "ALARMFLAGS"), "48") << "low 0x10 and high 0x20";
}

TEST_P(TagSaveTest, AMissingParameterOrTypeIsMarkedShownAndSaid) {
    // Opened without the helper's base entries, so neither a parameter nor a type is chosen.
    auto dialog = Open(0);
    dialog->codeEdit->setText("A");
    dialog->nameEdit->setText("B");
    // Starts on another page, so that the return to the base page can be seen.
    dialog->PageControl->setCurrentWidget(dialog->ConvSheet);
    dialog->OkBtnClick();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(TagSaveMarked(dialog->parBox));
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->BaseSheet);
    // The mark has to be painted, not just set: at least three tenths of the control must come out
    // red.
    EXPECT_GT(TagSaveRedShare(dialog->parBox), 0.3) << "the mark shows on a drop-down list";
    EXPECT_TRUE(dialog->parBox->toolTip().contains("parameter")) << dialog->parBox->toolTip().toStdString();

    // With the parameter chosen the check gets past it, so its mark and tooltip must go and the
    // type is marked in its place.
    dialog->parBox->setCurrentIndex(0);
    dialog->OkBtnClick();
    EXPECT_FALSE(TagSaveMarked(dialog->parBox));
    EXPECT_TRUE(dialog->parBox->toolTip().isEmpty()) << "the reason goes with the mark";
    EXPECT_TRUE(TagSaveMarked(dialog->typeBox));
    EXPECT_GT(TagSaveRedShare(dialog->typeBox), 0.3);
    EXPECT_TRUE(dialog->typeBox->toolTip().contains("type"));
    SaveScreenshot(*dialog, "tag_dialog_missing_type");

    auto unknownType = Open(1010);
    unknownType->OkBtnClick();
    EXPECT_NE(unknownType->result(), QDialog::Accepted);
    EXPECT_TRUE(TagSaveMarked(unknownType->typeBox)) << "a stored type outside 0..8";
    // Covers all three refusals above: each is explained by mark and tooltip, never by a message
    // box.
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join("|").toStdString();
}

TEST_P(TagSaveTest, ANewCalculatedTagReachesItsAggregationOptions) {
    auto dialog = OpenNew();
    MakeCalculated(*dialog);
    EXPECT_TRUE(dialog->CalcRecentBox->isChecked()) << "the instantaneous basis by default";
    EXPECT_TRUE(dialog->AggRollingRB->isChecked());
    EXPECT_FALSE(dialog->AggBox->isEnabled());
    // While AggBox is disabled its children report disabled in any case. isEnabledTo asks whether
    // the shift would be enabled if the box were, which is its own state.
    EXPECT_FALSE(dialog->WindowShiftEdit->isEnabledTo(dialog->AggBox)) << "the shift belongs to one value per period";
    dialog->CalcWindowBox->click();
    EXPECT_FALSE(dialog->CalcRecentBox->isChecked());
    EXPECT_TRUE(dialog->AggBox->isEnabled());
    EXPECT_TRUE(dialog->CalcWindowEdit->isEnabled());
    EXPECT_TRUE(dialog->MedianSpanSpin->isEnabled());
    EXPECT_FALSE(dialog->WindowShiftEdit->isEnabled());
    dialog->AggLeftRB->click();
    EXPECT_TRUE(dialog->WindowShiftEdit->isEnabled());
    EXPECT_TRUE(dialog->WindowShiftBox->isEnabled());
    dialog->AggRollingRB->click();
    EXPECT_FALSE(dialog->WindowShiftEdit->isEnabled());
    // Qt's radio buttons under one parent exclude each other by default, so if modes and basis
    // shared a group, choosing a mode would clear the basis.
    EXPECT_TRUE(dialog->CalcWindowBox->isChecked()) << "the modes leave the basis alone";
    dialog->CalcWindowEdit->setText("01-00:00:00");
    // Rolling is stored as mode 4, whereas one value per period, chosen with AggLeftRB, is stored
    // as 1.
    EXPECT_EQ(Saved(*dialog, "CALCMODE, CALCWINDOW"), "4|1");
}

// Every field of every page, set as a user would, comes back when the saved tag is
// opened again, and saving it unchanged writes the same row.
TEST_P(TagSaveTest, EveryFieldTheUserSetsComesBackOnReopening) {
    const auto checkItems = [](QListWidget* list, std::initializer_list<int> rows) {
        for (int row : rows) {
            list->item(row)->setCheckState(Qt::Checked);
        }
    };
    const struct {
        const char* name;
        int location;
        std::function<void(TTagPropDlg&)> enter;
    } tags[] = {
        {"measured, with a collector", 103,
         [&](TTagPropDlg& d) {
             d.descEdit->setText("Every field");
             d.parBox->setCurrentIndex(1);
             d.typeBox->setCurrentIndex(0);
             d.typeBoxChange();
             d.decSpin->setValue(3);
             d.minEdit->setText("-10");
             d.maxEdit->setText("110");
             // From here the limits rise strictly within -10..110, so the save has no reason to
             // complete or replace one. A changed value would no longer match the entered text.
             d.loLoEdit->setText("-5");
             // Fields are compared as text, so fractions are written with the number formatting
             // meant for edit fields, to match what the dialog shows on reopening.
             d.loEdit->setText(EditNumberText(5.5));
             d.targetEdit->setText(EditNumberText(50.25));
             d.hiEdit->setText("95");
             d.hiHiEdit->setText("105");
             d.remarkEdit->setPlainText("line one\nline two");
             d.DispMapBox->item(5)->setCheckState(Qt::Unchecked);
             checkItems(d.DispMapBox, {2, 3});
             checkItems(d.DispRecentBox, {1});
             checkItems(d.DispHisBox, {4});
             d.LoLoCB->click();
             d.HiCB->click();
             d.hysEdit->setText(EditNumberText(0.5));
             d.AlarmAvgBox->click();
             d.AlarmWindowEdit->setText("01:30:00");
             d.AlarmTimeBox->click();
             d.AlarmTimeEdit->setText("02:00:15");
             d.nameTableBox->setCurrentIndex(d.nameTableBox->count() - 1);
             d.productCB->click();
             // Set directly because it is a member and not a control. The field list does not
             // contain it, so it is compared separately after reopening.
             d.productTagId = 1202;
             d.daqTagEdit->setText("ADDR=7");
             d.TargetCmdEdit->setText("T=1");
             d.HysCmdEdit->setText("H=1");
             d.LoLoCmdEdit->setText("LL=1");
             d.LoCmdEdit->setText("L=1");
             d.HiCmdEdit->setText("HI=1");
             d.HiHiCmdEdit->setText("HH=1");
             d.FactorEdit->setText(EditNumberText(2.5));
             d.OffsetEdit->setText(EditNumberText(-1.25));
             d.ConversionBox->setCurrentIndex(d.ConversionBox->count() - 1);
             d.ReciprokeBox->click();
             d.ClipCB->click();
             d.MaxAgeCB->click();
             d.MaxAgeBox->setCurrentText("Hour(s)");
             d.MaxAgeSpin->setValue(12);
             // A measured tag does not use the window, but the text is listed all the same and
             // must equal the zero window shown on reopening.
             d.CalcWindowEdit->setText("00-00:00:00");
             TagSaveAddSetpoint(d.spGrid, "Target", "1004");
         }},
        {"calculated, aggregated", 101,
         [&](TTagPropDlg& d) {
             MakeCalculated(d);
             // The helper left the limits blank, and blanks are completed on saving. They are all
             // entered here so that the reopened dialog can show the same texts.
             d.minEdit->setText("0");
             d.loLoEdit->setText("5");
             d.loEdit->setText("10");
             d.targetEdit->setText("50");
             d.hiEdit->setText("90");
             d.hiHiEdit->setText("95");
             d.maxEdit->setText("100");
             // The unused alarm fields are entered as zeros, since that is how the reopened dialog
             // must show them.
             d.hysEdit->setText("0");
             d.AlarmWindowEdit->setText("00:00:00");
             d.AlarmTimeEdit->setText("00:00:00");
             d.DispMapBox->item(5)->setCheckState(Qt::Unchecked);
             checkItems(d.DispMapBox, {1});
             TagSaveAddInput(d.inputGrid, "1003");
             d.ScriptMemo->setPlainText("return aInputData[1][2];");
             d.CalcWindowBox->click();
             // Two days and six hours are 2.25 days, and the three hours of shift are 0.125 of a
             // day.
             d.CalcWindowEdit->setText("02-06:00:00");
             d.AggLeftRB->click();
             d.WindowShiftEdit->setText("03:00:00");
             d.WindowShiftBox->setCurrentText("Forward");
             d.MedianSpanSpin->setValue(80);
             d.RecentOnlyCB->click();
             d.SkipCB->click();
             TagSaveAddSetpoint(d.spGrid, "Low limit", "1004");
             TagSaveAddSetpoint(d.spGrid, "Max range", "1005");
         }},
    };
    for (const auto& tag : tags) {
        SCOPED_TRACE(tag.name);
        auto dialog = OpenNew(tag.location);
        dialog->codeEdit->setText("RT");
        dialog->nameEdit->setText(tag.name);
        tag.enter(*dialog);
        // Taken before OK, so it holds what was entered and not anything the save changed in the
        // controls.
        const QStringList entered = TagSaveFields(*dialog);
        ASSERT_NE(Saved(*dialog, "TAGID").left(9), "not saved");
        const QStringList row = Rows(QStringLiteral("SELECT * FROM TAGS WHERE TAGID=%1").arg(tagIdOut));

        // Kept apart because the dialog opened next has a pointer to tagIdOut and may write to it.
        const int saved = tagIdOut;
        auto reopened = Open(saved, tag.location);
        EXPECT_EQ(TagSaveFields(*reopened), entered);
        EXPECT_EQ(reopened->productTagId, tag.location == 103 ? 1202 : 0);
        reopened->OkBtnClick();
        ASSERT_EQ(reopened->result(), QDialog::Accepted) << ui.messages.join("|").toStdString();
        // Saved unchanged, only the modification time moves.
        const QStringList before = row.value(0).split('|');
        const QStringList after = Rows(QStringLiteral("SELECT * FROM TAGS WHERE TAGID=%1").arg(saved)).value(0).split('|');
        // Opened for its column names only, so that a difference is reported by name and the
        // modification time can be skipped.
        TADOQuery columns(db);
        columns.SetSQL(QStringLiteral("SELECT * FROM TAGS WHERE TAGID=%1").arg(saved));
        columns.Open();
        // Must stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(after.size(), before.size());
        for (int column = 0; column < columns.FieldCount() && column < before.size(); ++column) {
            const QString name = columns.Fields(column)->FieldName();
            // Databases differ in the case they report for column names, hence the comparison
            // without regard to case.
            if (name.compare("MODIFICATIONTIME", Qt::CaseInsensitive) != 0) {
                EXPECT_EQ(after[column], before[column]) << name.toStdString();
            }
        }
    }
}

TEST(ScriptTemplates, EveryLineEndsWithCarriageReturnAndLineFeed) {
    // Compares the whole text, so a line that ends in a bare line feed fails as well as a wrong
    // statement.
    EXPECT_EQ(ScriptTemplateAt(0).script,
              "if(aInputData.length>0)\r\n  if(aInputData[0][5]>0)//Value available\r\n"
              "    return aInputData[0][2]; //return the value\r\n");
    EXPECT_EQ(ScriptTemplateAt(3).script,
              "var dResult=0.0;\r\n\r\nfor(var iTag=0; iTag<aInputData.length; iTag++)\r\n{\r\n"
              "  if(aInputData[iTag][5]<=0) return; //No value available\r\n"
              "  dResult += aInputData[iTag][2]; //Add\r\n}\r\n\r\nreturn dResult;\r\n");
    EXPECT_TRUE(ScriptTemplateAt(4).script.contains("  else dResult -= aInputData[iTag][2]; //Subtract\r\n"));
    EXPECT_EQ(ScriptTemplateAt(1).inputs[1], std::make_pair(QString("Tag to multiply by"), QString("Multiplier")));
    // This entry brings no script of its own, so its text must be empty.
    EXPECT_TRUE(ScriptTemplateAt(kScriptFromArchive).script.isEmpty());
}

TEST_P(TagSaveTest, ATemplatesInputsAreLinkedToTagsAndBecomeTheInputRows) {
    // The stand-in selector gives way to the real dialogs again, whatever the outcome.
    struct TRealDialogsBack {
        // Runs on an early ASSERT return too. The function registered below refers to local
        // variables of this test, so it must not stay in the registry after they are gone.
        ~TRealDialogsBack() { RegisterChartsReportsComponents(); }
    } realDialogsBack;
    QStringList offered;
    QString caption, filter;
    DesktopDialogs().Register("TReportTagSelectorDlg", [&](TDialogRequest& request) {
        caption = request.caption;
        filter = request.filter;
        for (TReportParameter* parameter : *request.parameters) {
            // Records each parameter as offered, before a tag is linked, so the value after "=" is
            // still empty.
            offered << parameter->Name + "=" + parameter->Value;
        }
        (*request.parameters)[0]->Value = "1001";
        (*request.parameters)[1]->Value = "1003";
        return int(QDialog::Accepted);
    });
    auto dialog = OpenNew();
    // Queued before the box is clicked, because the chooser opens and closes within that handler.
    ui.dialogs.push_back([](QDialog& shown) {
        // A cast to a reference throws if some other dialog appears, so a wrong one cannot pass
        // unnoticed.
        auto& chooser = dynamic_cast<TCalcFunDlg&>(shown);
        EXPECT_EQ(chooser.windowTitle(), "Type of calculation script");
        EXPECT_EQ(chooser.TypeBox->currentRow(), 0);
        // Row 2 is the division template, the one compared with ScriptTemplateAt(2) below.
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
    // The template ends its lines with carriage return and line feed, while the text control
    // returns plain line feeds, so the expected text is converted first.
    EXPECT_EQ(dialog->ScriptMemo->toPlainText(), ScriptTemplateAt(2).script.replace("\r\n", "\n"));
    ASSERT_EQ(dialog->inputGrid->topLevelItemCount(), 2);
    // Input rows follow the order of the parameters: 1001 is divided and 1003, in the second row,
    // is the divisor.
    EXPECT_EQ(dialog->inputGrid->topLevelItem(1)->text(0), "1003");
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->CalcSheet);
    dialog->CalcControl->setCurrentWidget(dialog->ScriptSheet);
    SaveScreenshot(*dialog, "tag_dialog_script_page");
}

}  // namespace

// GoogleTest runs TEST_P cases only for a suite that is instantiated, so without this line none of
// the fixture's tests would run.
QORV_INSTANTIATE_DATABASE_TEST(TagSaveTest);
