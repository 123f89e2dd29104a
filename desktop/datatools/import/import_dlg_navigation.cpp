/*
 * Moves the user through the wizard pages and starts the work that belongs to a page change. Next,
 * Previous and a tab click first run the preprocess script if its page is being left, then switch
 * the page and call WizardControlChange, which collects the settings and prepares the column or
 * preview page. InterimLines is the data the later steps work on: the script fills it, or it is a
 * plain copy of RawLines when the script is switched off. The preview has to succeed before the
 * Import button becomes available.
 */
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>

#include "desktop/datatools/import/import_dlg.h"
#include "desktop/datatools/import/import_grid_models.h"
#include "desktop/datatools/import/import_run.h"
#include "desktop/datatools/import/preprocess_script.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// The progress bar is repainted every so many rows, not at each one.
constexpr int kImportProgressStep = 256;

// Shows the hourglass while it lives.
class TImportWaitCursor {
public:
    // Override cursors form a stack, so the constructor pushes one and the destructor pops it,
    // also when the block is left by an exception.
    TImportWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TImportWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

int TImportDlg::CurrentPage() const {
    return WizardControl->currentIndex();
}

void TImportDlg::SetPage(int page) {
    // The stack goes first. Were the tab bar moved first, its currentChanged handler would still
    // find the old page and put the tab back.
    WizardControl->setCurrentIndex(page);
    PageTabs->setCurrentIndex(page);
}

bool TImportDlg::PageTabVisible(int page) const {
    return PageTabs->isTabVisible(page);
}

// Runs the script over RawLines into InterimLines and gives the result to the interim grid, also
// after a failure. The return value tells the callers whether the script page may be left.
bool TImportDlg::RunPreprocessScript() {
    QString errorText;
    const bool ok = RunPreprocessBody(RawLines, ScriptEdit->toPlainText(), InterimLines, errorText);
    interimModel_->SetLines(&InterimLines);
    if (!ok)
        Prompt().ShowError(this, errorText);
    return ok;
}

// On the preview page this button is the Import button, so it starts the import instead of moving
// on.
void TImportDlg::NextBtnClick() {
    const int page = CurrentPage();
    if (page == ScriptPage && !RunPreprocessScript())
        return;
    if (page == PreviewPage) {
        RunImportCommand();
        return;
    }
    // Without a script, the script and interim pages are skipped: from raw data, page 0, straight
    // to file format, page 3. PrevBtnClick makes the same jump backwards.
    SetPage(page == RawDataPage && !ScriptCB->isChecked() ? FormatPage : page + 1);
    WizardControlChange();
}

void TImportDlg::PrevBtnClick() {
    const int page = CurrentPage();
    if (page == ScriptPage && !RunPreprocessScript())
        return;
    if (page != RawDataPage)
        SetPage(page == FormatPage && !ScriptCB->isChecked() ? RawDataPage : page - 1);
    WizardControlChange();
}

// The target page plays no part. The script runs only if the script page is being left.
bool TImportDlg::WizardControlChanging(int) {
    return CurrentPage() != ScriptPage || RunPreprocessScript();
}

void TImportDlg::ShowPageButtons() {
    const int page = CurrentPage();
    PrevBtn->setEnabled(page != RawDataPage);
    NextBtn->setText(page == PreviewPage ? QStringLiteral("&Import") : QStringLiteral("&Next"));
    // Undoes the lock a failed preview leaves behind, so Next works again after going back. On the
    // preview page RunPreview takes over from here.
    NextBtn->setEnabled(true);
}

void TImportDlg::WizardControlChange() {
    ShowPageButtons();
    if (!CollectProperties()) {
        // The checks may have shown another page.
        ShowPageButtons();
        return;
    }
    const int page = CurrentPage();
    if (page == ColumnsPage) {
        // ImportProperties may be used from here on because CollectProperties has succeeded. A
        // field length has a meaning with fixed positions alone, so its column is hidden for
        // separated files.
        const bool fixed = ImportProperties->FixedPositions();
        const QString caption = fixed ? QStringLiteral("Field position") : QStringLiteral("Column nr.");
        TimestampGrid->horizontalHeaderItem(1)->setText(caption);
        TagGrid->horizontalHeaderItem(PositionColumn)->setText(caption);
        TagGrid->setColumnHidden(LengthColumn, !fixed);
        ColumnTip->setVisible(!fixed);
        for (int row = 0; row < TagGrid->rowCount(); ++row)
            ApplyTagRowEditing(row);
        ShowTimestampExamples();
        for (int row = 0; row < TagGrid->rowCount(); ++row)
            RefreshTagRow(row);
        TagListChange();
    } else if (page == PreviewPage) {
        RunPreview();
    }
}

void TImportDlg::ScriptCBClick() {
    const bool on = ScriptCB->isChecked();
    PageTabs->setTabVisible(ScriptPage, on);
    PageTabs->setTabVisible(InterimPage, on);
    if (!on) {
        // The later pages read InterimLines whether or not there is a script, so without one it
        // has to equal the raw data.
        InterimLines = RawLines;
        interimModel_->SetLines(&InterimLines);
        return;
    }
    if (ScriptEdit->toPlainText().trimmed().isEmpty())
        ScriptEdit->setPlainText(QStringLiteral("var sInterimData = sRawData;\r\nreturn sInterimData;"));
    RunPreprocessScript();
}

void TImportDlg::NamesRowSpinChange() {
    // Records start below the lowest header row: names in row 1, codes in row 2 and no units row
    // give 2, so the first record row is at least 3. A value of 1 is raised to 3, while 5 stays.
    // Removing the header rows lowers the limit again but leaves the value.
    const int headerRows = qMax(NamesRowSpin->value(), qMax(CodesRowSpin->value(), UnitsRowSpin->value()));
    const int first = headerRows + 1;
    if (FirstRowSpin->value() < first)
        FirstRowSpin->setValue(first);
    FirstRowSpin->setMinimum(first);
}

void TImportDlg::ShowPreviewProgress(int row) {
    if (row % kImportProgressStep == 0) {
        Progress->setValue(row);
        // The work runs in the GUI thread without returning to the event loop, so the bar is
        // painted at once.
        Progress->repaint();
    }
}

void TImportDlg::RunPreview() {
    NextBtn->setEnabled(false);
    // Without lines the range is 0 to 0, which Qt draws as a busy bar.
    Progress->setRange(0, static_cast<int>(InterimLines.size()));
    Progress->setValue(0);
    Progress->show();
    TImportPreview preview;
    QString errorText;
    bool ok;
    {
        // The block ends before any message is shown, so the user gets the normal cursor in the
        // prompt.
        TImportWaitCursor hourglass;
        ok = BuildImportPreview(connection_, *ImportProperties, Reader, preview, errorText,
                                [this](int row) { ShowPreviewProgress(row); });
    }
    previewModel_->SetPreview(std::move(preview));
    PreviewGrid->setColumnWidth(0, 170);
    if (!ok) {
        // The import stays disabled: a file with an invalid record is not imported. The
        // bar stays where the failing row stands.
        Progress->setValue(Reader.CurrentRow);
        Prompt().ShowError(this, errorText);
        return;
    }
    Progress->hide();
    NextBtn->setEnabled(true);
}

// Yes imports, No offers to store the settings without the data, and Cancel goes back to the
// wizard with nothing done. The mode starts as Import, so the Yes case has nothing to set.
void TImportDlg::RunImportCommand() {
    TImportMode mode = TImportMode::Import;
    switch (Prompt().ConfirmOrCancel(this, QStringLiteral("Do you really want to import the data?"))) {
        case TUserPrompt::kCancel:
            return;
        case TUserPrompt::kNo:
            if (!Prompt().Confirm(this, QStringLiteral("Do you want to save the changes made to the import properties?"))) {
                done(kImportDialogNo);
                return;
            }
            mode = TImportMode::SaveOnly;
            break;
        case TUserPrompt::kYes:
            break;
    }
    Progress->setRange(0, static_cast<int>(InterimLines.size()));
    Progress->setValue(0);
    Progress->show();
    QString errorText;
    bool ok;
    {
        TImportWaitCursor hourglass;
        ok = RunImport(connection_, locationId_, *ImportProperties, Reader, ScriptEdit->toPlainText(), mode, errorText,
                       [this](int row) { ShowPreviewProgress(row); });
    }
    if (ok)
        Progress->hide();
    if (mode == TImportMode::Import) {
        if (ok)
            Prompt().ShowMessage(this, QString::fromLatin1(kImportSucceededText));
        else
            Prompt().ShowError(this, errorText);
        done(kDialogYes);
        return;
    }
    // Settings that were not stored are not lost without a word.
    if (!ok)
        Prompt().ShowError(this, errorText);
    done(kImportDialogNo);
}
