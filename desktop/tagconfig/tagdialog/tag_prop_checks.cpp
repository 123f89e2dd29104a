// The checks of the tag dialog's OK: a failing check marks its control, brings its page
// to the front and ends OK without a message box.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <stdexcept>

#include "datastore/common/utilities.h"
#include "datastore/values/calculated_tags_script.h"
#include "desktop/tagconfig/common/check_marks.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_save_durations.h"

namespace {

// Compared with the current row of typeBox, so it must follow the order of that list.
constexpr int kTagCheckAngleType = 6;
constexpr double kTagCheckAngleLimit = 720.0;

bool TagCheckNumber(const QLineEdit* edit, double* value) {
    return ReadEditNumber(edit->text(), value);
}

// One step of the limit cascade: a limit that is empty, no number or on the wrong side
// of its neighbour takes the neighbour's value.
double TagCheckCascade(QLineEdit* edit, double neighbour, bool mustNotBeBelow) {
    double value = 0;
    // The number test comes first, so `value` is compared only when it was really read. With a
    // neighbour of 10 that must not be undercut, an entry of 5 becomes 10 in the edit as well as
    // in the result.
    if (!TagCheckNumber(edit, &value) || (mustNotBeBelow ? value < neighbour : value > neighbour)) {
        value = neighbour;
        edit->setText(EditNumberText(value));
    }
    return value;
}

}  // namespace

// Without lowerEdit this only tests that the edit holds a number. With it, a lower edit that holds
// no number makes the answer false.
bool TTagPropDlg::IsAtLeast(const QLineEdit* edit, const QLineEdit* lowerEdit) {
    double value = 0, lower = 0;
    if (!TagCheckNumber(edit, &value)) {
        return false;
    }
    if (lowerEdit == nullptr) {
        return true;
    }
    return TagCheckNumber(lowerEdit, &lower) && lower <= value;
}

// Has to run before the checks: it brings the base page to the front, and a later Mark must be
// able to show another page.
void TTagPropDlg::ClearMarks() {
    ShowFailedCheck(this, TFailedCheck{});
    PageControl->setCurrentWidget(BaseSheet);
}

// The control is passed on by its object name, so each control marked here needs one.
void TTagPropDlg::Mark(QWidget* control, const QString& reason) {
    ShowFailedCheck(this, TFailedCheck{QString(), control->objectName(), reason});
}

bool TTagPropDlg::CheckEntries(TSaveValues* values) {
    ClearMarks();
    if (codeEdit->text().isEmpty()) {
        Mark(codeEdit);
        return false;
    }
    if (nameEdit->text().isEmpty()) {
        Mark(nameEdit);
        return false;
    }
    // An entry whose data is no positive number counts as no choice.
    if (parBox->currentIndex() < 0 || parBox->currentData().toInt() <= 0) {
        Mark(parBox, QStringLiteral("Choose the tag's parameter and unit."));
        return false;
    }
    if (typeBox->currentIndex() < 0) {
        Mark(typeBox, QStringLiteral("Choose the tag's type."));
        return false;
    }
    // Stops at the first failure, leaving `values` partly filled, so it may be used only after
    // true. CheckLimits must precede CheckConversion, which wraps the limits stored there.
    return CheckLimits(values) && CheckAlarms(values) && CheckCalculation(values) && CheckConversion(values);
}

bool TTagPropDlg::CheckLimits(TSaveValues* values) {
    if (!TagCheckNumber(minEdit, &values->minimum)) {
        Mark(minEdit);
        return false;
    }
    if (!TagCheckNumber(maxEdit, &values->maximum) || values->maximum < values->minimum) {
        Mark(maxEdit);
        return false;
    }
    // Each side works inward from its outer bound, so every neighbour is already corrected when it
    // is used. With a range of 0 to 100 and the four limits empty, the low ones become 0 and the
    // high ones 100, and an empty target becomes 50.
    values->loLo = TagCheckCascade(loLoEdit, values->minimum, true);
    values->lo = TagCheckCascade(loEdit, values->loLo, true);
    values->hiHi = TagCheckCascade(hiHiEdit, values->maximum, false);
    values->hi = TagCheckCascade(hiEdit, values->hiHi, false);
    if (!TagCheckNumber(targetEdit, &values->target) || values->target < values->lo || values->target > values->hi) {
        values->target = (values->lo + values->hi) / 2;
        targetEdit->setText(EditNumberText(values->target));
    }
    // The two cascades do not look at each other, so a low limit of 80 with a high limit of 20
    // gets this far. A minimum equal to the maximum also ends here, since all limits then meet.
    if (values->hi <= values->lo) {
        Mark(hiEdit);
        return false;
    }
    return true;
}

bool TTagPropDlg::CheckAlarms(TSaveValues* values) {
    // The four bits equal the numbers setpoint_kinds.cpp stores for the low-low, low, high and
    // high-high limits.
    values->alarmFlags = (LoLoCB->isChecked() ? 0x08 : 0) | (LoCB->isChecked() ? 0x10 : 0) |
                         (HiCB->isChecked() ? 0x20 : 0) | (HiHiCB->isChecked() ? 0x40 : 0);
    // An empty field passes and leaves the hysteresis as the caller handed it in. Other text that
    // is no number throws instead of marking the control, so the caller must be ready for an
    // exception.
    if (!hysEdit->text().isEmpty() && !TagCheckNumber(hysEdit, &values->hysteresis)) {
        throw std::invalid_argument(("'" + hysEdit->text() + "' is not a valid floating point value").toStdString());
    }
    // Taken before the 0x01 bit is added below, so a time limit alone does not demand a
    // hysteresis.
    const bool alarmed = values->alarmFlags != 0;
    if (alarmed && values->hysteresis <= 0) {
        Mark(hysEdit);
        return false;
    }
    if (alarmed && AlarmAvgBox->isChecked()) {
        values->alarmWindow = loadedAlarmWindow.ValueFor(AlarmWindowEdit->text(),
                                                         TagSaveDurations::DayTimeValue(AlarmWindowEdit->text()));
        if (values->alarmWindow <= 0) {
            Mark(AlarmWindowEdit);
            return false;
        }
    }
    if (AlarmTimeBox->isChecked()) {
        values->alarmFlags |= 0x01;
        values->timeLimit = loadedTimeLimit.ValueFor(AlarmTimeEdit->text(),
                                                     TagSaveDurations::DayTimeValue(AlarmTimeEdit->text()));
        if (values->timeLimit <= 0) {
            Mark(AlarmTimeEdit);
            return false;
        }
    }
    if (productCB->isChecked() && productBox->isEnabled()) {
        if (productTagId < 1) {
            Mark(productEdit);
            return false;
        }
    } else {
        // Forgets the product tag in the dialog itself when the box is unticked or the choice is
        // disabled.
        productTagId = 0;
    }
    return true;
}

bool TTagPropDlg::CheckCalculation(TSaveValues* values) {
    // A tag that is not calculated gives up its script and inputs here, before CheckConversion has
    // run.
    if (!CalcTagBox->isChecked()) {
        ScriptMemo->clear();
        inputGrid->clear();
        return true;
    }
    // The mark goes to the add button, because the empty grid has no entry to correct.
    if (inputGrid->topLevelItemCount() == 0) {
        Mark(AddInputBtn);
        return false;
    }
    if (CalcWindowBox->isChecked()) {
        values->calcWindow = loadedCalcWindow.ValueFor(CalcWindowEdit->text(),
                                                       TagSaveDurations::DaysAndTimeValue(CalcWindowEdit->text()));
        if (values->calcWindow < 0) {
            Mark(CalcWindowEdit);
            return false;
        }
        values->calcMode = AggregationMode();
        if (values->calcMode == 1) {
            double shift = TagSaveDurations::ShiftValue(WindowShiftEdit->text(), values->calcWindow);
            // Without a period there is nothing to shift within. This case must come first, since
            // a shift of 0 against a window of 0 would otherwise fail the test below.
            if (values->calcWindow == 0) {
                shift = 0;
            } else if (shift >= values->calcWindow) {
                Mark(WindowShiftEdit);
                return false;
            }
            // The sign carries the direction: a quarter day with "Back" is stored as -0.25. A
            // shift as long as the window is refused above, whereas ScriptArchiveShift turns it
            // into 0.
            values->windowShift = WindowShiftBox->currentText() == QStringLiteral("Back") ? -shift : shift;
        }
    }
    // The script must run on the inputs' current data; a script that runs too long is
    // interrupted by the script runner and counts as failing.
    const bool scriptRuns = !ScriptMemo->toPlainText().trimmed().isEmpty();
    // Input data already in the memo is used as it stands; it is built only when the memo is
    // empty.
    if (scriptRuns && ArrayMemo->toPlainText().isEmpty()) {
        BuildInputData();
    }
    QVariant result;
    // A blank script fails without being run.
    if (!scriptRuns ||
        !RunCalculationScript(connection, ArrayMemo->toPlainText(), ScriptMemo->toPlainText(), result)) {
        Mark(ScriptMemo);
        return false;
    }
    // Reached only once the script has run, so a failed check leaves the collector address in
    // place.
    daqTagEdit->clear();
    return true;
}

bool TTagPropDlg::CheckConversion(TSaveValues* values) {
    if (!TagCheckNumber(FactorEdit, &values->factor) || values->factor == 0) {
        values->factor = 0;
        Mark(FactorEdit);
        return false;
    }
    if (!TagCheckNumber(OffsetEdit, &values->offset)) {
        Mark(OffsetEdit);
        return false;
    }
    if (MaxAgeCB->isChecked()) {
        // Held as a double so that the division keeps its fraction: 6 hours become 0.25 days,
        // where integers would give 0.
        const double count = MaxAgeSpin->value();
        values->maxAge = loadedMaxAge.ValueFor(MaxAgeShownText(), MaxAgeBox->currentIndex() == 1 ? count / 24 : count);
    }
    if (typeBox->currentIndex() == kTagCheckAngleType) {
        // The maximum must be wrapped first, because the other limits are then wrapped relative to
        // it. Only `values` changes; the edits keep what was typed.
        values->maximum = WrapAngle(values->maximum, kTagCheckAngleLimit);
        for (double* limit : {&values->minimum, &values->loLo, &values->lo, &values->target, &values->hi,
                              &values->hiHi}) {
            *limit = WrapAngleNear(*limit, values->maximum);
        }
        // Wrapping can upset the order CheckLimits established, so it is tested again. In this
        // negated form a limit that is not a number fails too.
        if (!(values->maximum >= values->hiHi && values->hiHi >= values->hi && values->hi >= values->lo &&
              values->lo >= values->loLo && values->loLo >= values->minimum)) {
            Mark(maxEdit);
            return false;
        }
    }
    return true;
}
