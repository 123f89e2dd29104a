// The tag dialog's calculation script archives: "Export script ..." writes the script
// with its settings and its inputs' names; "? Load script from file" reads one back.
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/tagdialog/script_archive.h"
#include "desktop/tagconfig/tagdialog/script_templates.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_save_durations.h"

namespace {

const QString kScriptArchiveFilter = QStringLiteral("Calculation script (*.jcs)");

}  // namespace

// Reads the controls without changing them. Mode, window and shift are filled in only for a window
// calculation and otherwise keep the defaults of TScriptArchive.
TScriptArchive TTagPropDlg::ScriptArchiveOfControls() const {
    TScriptArchive archive;
    archive.description = descEdit->text();
    if (CalcWindowBox->isChecked()) {
        archive.calcMode = AggregationMode();
        archive.calcWindow = loadedCalcWindow.ValueFor(
            CalcWindowEdit->text(), TagSaveDurations::DaysAndTimeValue(CalcWindowEdit->text()));
        // Only mode 1 carries a shift. It is worked out from the window, so calcWindow has to be
        // set first.
        if (archive.calcMode == 1) {
            archive.calcWindowShift = ScriptArchiveShift(
                archive.calcWindow, TagSaveDurations::ShiftValue(WindowShiftEdit->text(), archive.calcWindow),
                WindowShiftBox->currentText() == QStringLiteral("Back"));
        }
    }
    archive.medianSpan = MedianSpanSpin->value();
    // Inputs are stored by the texts of columns 2 and 3, without the id in column 0. That is why
    // they have to be linked to tags again after an import.
    for (int row = 0; row < inputGrid->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* input = inputGrid->topLevelItem(row);
        archive.inputTags << ScriptArchiveInputEntry(input->text(2), input->text(3));
    }
    archive.script = ScriptMemo->toPlainText();
    return archive;
}

void TTagPropDlg::ExportScriptBtnClick() {
    QString fileName = Prompt().SaveFileName(this, QStringLiteral("Save calculation script as ..."),
                                             kScriptArchiveFilter, scriptExportFolder);
    if (fileName.isEmpty()) {
        return;
    }
    // The ending is added only where there is none: "mix" becomes "mix.jcs", while "mix.txt" stays
    // as typed.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        fileName += QStringLiteral(".jcs");
    }
    // Remembered before the write, so the next file dialog opens in this folder even if the export
    // fails.
    scriptExportFolder = QFileInfo(fileName).absolutePath();
    QString error;
    if (!WriteScriptArchive(fileName, ScriptArchiveOfControls(), &error)) {
        Prompt().ShowMessage(this,
                             QStringLiteral("Failed to export calculation script!\nException: ") + error);
    }
}

// Returns false on a cancelled dialog, an unreadable file or an archive without a script; only the
// unreadable file brings a message. Controls and *read are touched only after the switch, so in
// these cases both stay as they were.
bool TTagPropDlg::ImportScriptArchive(TScriptTemplate* read) {
    const QString fileName = Prompt().OpenFileName(this, QStringLiteral("Load calculation script from ..."),
                                                   kScriptArchiveFilter, scriptImportFolder);
    if (fileName.isEmpty()) {
        return false;
    }
    scriptImportFolder = QFileInfo(fileName).absolutePath();
    TScriptArchive archive;
    QString error;
    switch (ReadScriptArchive(fileName, &archive, &error)) {
        case TScriptArchiveRead::kUnreadable:
            Prompt().ShowMessage(this,
                                 QStringLiteral("Failed to import calculation script!\nException: ") + error);
            return false;
        case TScriptArchiveRead::kNoScript:
            return false;
        case TScriptArchiveRead::kRead:
            break;
    }
    descEdit->setText(archive.description);
    // With mode 0 and window 0 the dialog keeps its own calculation settings, median span
    // included. Mode 0 with a window of 0.5 is applied.
    if (archive.calcMode != 0 || archive.calcWindow > 0) {
        ShowCalculationSettings(archive.calcMode, archive.calcWindow, archive.calcWindowShift);
        MedianSpanSpin->setValue(archive.medianSpan);
    }
    // Only handed back here: LoadCalculationScript lets the user link the inputs, and its caller
    // puts the script in the memo.
    read->script = archive.script;
    read->inputs = ScriptArchiveParameters(archive.inputTags);
    return true;
}
