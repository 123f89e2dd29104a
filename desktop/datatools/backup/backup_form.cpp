/*
 * Runs a backup, restore, import or clean-up from a dialog with a start, a progress and a result
 * sheet. StartBtnClick asks for confirmation where the mode needs it, chooses a path and then
 * either sets up a table copy or lets the backup library do its work at once. A successful start
 * hands over to a timer, which calls Step on the run until no work is left and then shows the
 * result lines. Mode comes from the constructor and decides which controls, questions and settings
 * apply; Kind, Current and Library belong together and are replaced by UseDatabase.
 */
#include "desktop/datatools/backup/backup_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "datastore/common/date_time.h"
#include "datastore/sql/connection.h"
#include "desktop/datatools/backup/backup_form_path.h"
#include "desktop/datatools/backup/table_copy_run.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "platform/ini_file.h"

namespace {

const QString kBackupFormSection = QStringLiteral("SETTINGS");

QString BackupFormCaption(int mode) {
    switch (mode) {
        case bmBackup: return QStringLiteral("Backup the database to file");
        case bmRestore: return QStringLiteral("Restore the database from file");
        case bmImport: return QStringLiteral("Import a database from file");
        case bmCleanUp: return QStringLiteral("Database clean up");
        case bmBackupAndCompact: return QStringLiteral("Backup and compact the database");
        default: return QStringLiteral("Backup");
    }
}

// The question before a start; empty for the clean-up, which asks nothing.
QString BackupFormStartQuestion(int mode) {
    switch (mode) {
        case bmImport: return QStringLiteral("Really want to import from another database?");
        case bmRestore: return QStringLiteral("Really want to restore the database?\nAll your existing data will be lost!");
        case bmBackupAndCompact: return QStringLiteral("Really want to backup and compact the database?");
        case bmBackup: return QStringLiteral("Really want to backup the database?\nAll your existing backup data will be lost!");
        default: return QString();
    }
}

// Restores the cursor however the start ends.
class TBackupFormHourglass {
public:
    TBackupFormHourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBackupFormHourglass() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TBackupForm::TBackupForm(QWidget* owner, int mode)
    : QDialog(owner), Library(TDatabaseKind{}, TDatabaseLogin{}), Mode(mode) {
    setObjectName(QStringLiteral("BackupForm"));
    resize(407, 250);
    PageControl = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    // QStackedWidget shows the first page added to it, so the start sheet has to be built first.
    BuildStartSheet();
    BuildProgressSheet();
    BuildResultSheet();
    // Interval 0 fires whenever the event loop has nothing else to do, so the run advances in
    // steps on the window's thread and a click on Abort is handled between two steps.
    CnvTimer.setInterval(0);
    connect(&CnvTimer, &QTimer::timeout, this, &TBackupForm::CnvTimerTimer);

    const bool withCleanup = Mode == bmBackup || Mode == bmCleanUp || Mode == bmBackupAndCompact;
    delGroup->setVisible(withCleanup);
    LabDelNote->setVisible(Mode == bmBackup || Mode == bmBackupAndCompact);
    setWindowTitle(BackupFormCaption(Mode));
    if (Mode == bmCleanUp) {
        databaseBox->hide();
        delBox->hide();
        // StartBtnClick reads this box even though it is hidden; without the tick a clean-up run
        // would start with CleanUp false.
        delBox->setChecked(true);
    }
    // setChecked does not emit clicked, so the slot is called by hand to bring the count and
    // period boxes in line with the tick.
    delBoxClick();

    // The form's own connections use the settings every program reads.
    const TVardelDatabase registrySettings;
    UseDatabase(TDatabaseLogin{registrySettings.ConnectionString(), registrySettings.UserName,
                               registrySettings.Password});
    // An import starts with an empty file field, and so with a disabled Start button, until a file
    // is chosen. The other modes read their settings after UseDatabase, because the remembered
    // file is checked against Kind.
    if (Mode != bmImport) {
        ReadSettings();
    }
    UpdateStartButton();
}

// Points the form at a database: the kind is read from settings that carry the login, and the
// library is rebuilt from both. A file already chosen is not checked again.
void TBackupForm::UseDatabase(const TDatabaseLogin& login) {
    Current = login;
    TVardelDatabase settings;
    ApplyBackupLogin(settings, login);
    Kind = DatabaseKindOf(settings);
    Library = TBackupLibraryPaths(Kind, Current);
    // The assignment above replaces the whole object, so the callbacks have to be set after it.
    Library.StopHolders = [this] { return StopDatabaseHoldersAfterQuestion(this, ServiceWaits); };
    Library.Line = [this](const QString& text) { AddLine(text); };
}

// Settings are saved however the dialog is closed. The timer and the run go first, since the run's
// callbacks point back to this form; the child widgets that WriteSettings reads still exist,
// because the base class deletes them after this body.
TBackupForm::~TBackupForm() {
    CnvTimer.stop();
    run_.reset();
    WriteSettings();
}

void TBackupForm::BuildStartSheet() {
    StartSheet = new QWidget;
    auto* layout = new QVBoxLayout(StartSheet);
    databaseBox = new QGroupBox(QStringLiteral(" Database backup file "));
    auto* fileRow = new QHBoxLayout(databaseBox);
    FileEdit = new QLineEdit;
    // Disabled for typing, so a name gets in through SetBackupFile and its check.
    FileEdit->setEnabled(false);
    FileBtn = new QPushButton(QStringLiteral("..."));
    fileRow->addWidget(FileEdit);
    fileRow->addWidget(FileBtn);
    layout->addWidget(databaseBox);

    delGroup = new QGroupBox;
    auto* delLayout = new QVBoxLayout(delGroup);
    auto* delRow = new QHBoxLayout;
    delBox = new QCheckBox(QStringLiteral("After Backup, Delete measurement data older then "));
    delSpin = new QSpinBox;
    delSpin->setRange(1, 100);
    delSpin->setValue(1);
    delPeriodBox = new QComboBox;
    // The position in this list is what the settings file stores and what the run receives (0
    // years, 1 months, 2 weeks), so a new order would change the meaning of saved values.
    delPeriodBox->addItems({QStringLiteral("year(s)"), QStringLiteral("month(s)"), QStringLiteral("week(s)")});
    delRow->addWidget(delBox);
    delRow->addWidget(delSpin);
    delRow->addWidget(delPeriodBox);
    delLayout->addLayout(delRow);
    LabDelNote = new QLabel(QStringLiteral("The deleted measurement data still exists in your backup file! "));
    QFont bold = LabDelNote->font();
    bold.setBold(true);
    LabDelNote->setFont(bold);
    delLayout->addWidget(LabDelNote);
    layout->addWidget(delGroup);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    StartBtn = new QPushButton(QStringLiteral("Start"));
    StartBtn->setEnabled(false);
    Close1Btn = new QPushButton(QStringLiteral("Close"));
    buttons->addStretch();
    buttons->addWidget(StartBtn);
    buttons->addWidget(Close1Btn);
    layout->addLayout(buttons);
    PageControl->addWidget(StartSheet);

    connect(FileBtn, &QPushButton::clicked, this, &TBackupForm::FileBtnClick);
    connect(delBox, &QCheckBox::clicked, this, &TBackupForm::delBoxClick);
    connect(StartBtn, &QPushButton::clicked, this, &TBackupForm::StartBtnClick);
    connect(Close1Btn, &QPushButton::clicked, this, &QDialog::reject);
}

void TBackupForm::BuildProgressSheet() {
    ProgressSheet = new QWidget;
    auto* layout = new QVBoxLayout(ProgressSheet);
    auto* group = new QGroupBox(QStringLiteral(" Progress "));
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(new QLabel(QStringLiteral("Tables")));
    tableNrLabel = new QLabel;
    tableNrLabel->setAlignment(Qt::AlignCenter);
    inner->addWidget(tableNrLabel);
    tableProgress = new QProgressBar;
    inner->addWidget(tableProgress);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Current Table: ")));
    TableNameEdit = new QLineEdit;
    TableNameEdit->setEnabled(false);
    nameRow->addWidget(TableNameEdit);
    inner->addLayout(nameRow);
    RecProgress = new QProgressBar;
    RecProgress->setRange(0, 100);
    inner->addWidget(RecProgress);
    recNrLabel = new QLabel;
    recNrLabel->setAlignment(Qt::AlignCenter);
    inner->addWidget(recNrLabel);
    auto* rangeRow = new QHBoxLayout;
    sopLabel = new QLabel;
    eopLabel = new QLabel;
    eopLabel->setAlignment(Qt::AlignRight);
    rangeRow->addWidget(sopLabel);
    rangeRow->addWidget(eopLabel);
    inner->addLayout(rangeRow);
    StartTimeLabel = new QLabel;
    inner->addWidget(StartTimeLabel);
    layout->addWidget(group);
    AbortBtn = new QPushButton(QStringLiteral("Abort"));
    layout->addWidget(AbortBtn, 0, Qt::AlignRight);
    PageControl->addWidget(ProgressSheet);
    connect(AbortBtn, &QPushButton::clicked, this, &TBackupForm::AbortBtnClick);
}

void TBackupForm::BuildResultSheet() {
    ResultSheet = new QWidget;
    auto* layout = new QVBoxLayout(ResultSheet);
    auto* group = new QGroupBox(QStringLiteral(" Result "));
    auto* inner = new QVBoxLayout(group);
    ResultMemo = new QPlainTextEdit;
    ResultMemo->setReadOnly(true);
    ResultMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    inner->addWidget(ResultMemo);
    layout->addWidget(group);
    CloseBtn = new QPushButton(QStringLiteral("Close"));
    layout->addWidget(CloseBtn, 0, Qt::AlignRight);
    PageControl->addWidget(ResultSheet);
    // Accepts after a failed operation too, as this sheet also shows failures, so the dialog's
    // result code does not tell success.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TBackupForm::ReadSettings() {
    const qorv::platform::TIniFile ini(DesktopIniFileName());
    const QString file = ini.ReadString(kBackupFormSection, QStringLiteral("backupfile"));
    if (!file.isEmpty()) {
        SetBackupFile(file);
        // Read back from the field, because SetBackupFile may have refused the name.
        InitialFolder = QFileInfo(FileEdit->text()).absolutePath();
    }
    // The spin box limits the value to its range of 1 to 100: a stored 0 becomes 1 and 250 becomes
    // 100.
    delSpin->setValue(ini.ReadInteger(kBackupFormSection, QStringLiteral("cleanupcount"), 1));
    const int period = ini.ReadInteger(kBackupFormSection, QStringLiteral("cleanupperiod"), 0);
    // With three entries, a stored 3 or -1 falls back to 0, years.
    delPeriodBox->setCurrentIndex(period >= 0 && period < delPeriodBox->count() ? period : 0);
}

// Saves what belongs to the mode: a file chosen for a restore or an import does not replace the
// remembered backup file, and a backup leaves the stored clean-up values alone.
void TBackupForm::WriteSettings() const {
    qorv::platform::TIniFile ini(DesktopIniFileName());
    if (Mode == bmBackup) {
        ini.WriteString(kBackupFormSection, QStringLiteral("backupfile"), FileEdit->text());
    } else if (Mode == bmCleanUp) {
        ini.WriteInteger(kBackupFormSection, QStringLiteral("cleanupcount"), delSpin->value());
        ini.WriteInteger(kBackupFormSection, QStringLiteral("cleanupperiod"), std::max(0, delPeriodBox->currentIndex()));
    }
}

void TBackupForm::UpdateStartButton() {
    // The clean-up needs no file.
    StartBtn->setEnabled(Mode == bmCleanUp || !FileEdit->text().isEmpty());
}

// A refused name leaves the earlier one in the field, so the Start button may stay enabled for
// that file.
void TBackupForm::SetBackupFile(const QString& name) {
    if (!name.isEmpty()) {
        if (BackupFileAccepted(Kind, Mode, name)) {
            FileEdit->setText(name);
        } else {
            Prompt().ShowMessage(this, QStringLiteral("Files with extension: %1 are not supported")
                                           .arg(BackupFileExtension(name)));
        }
    }
    UpdateStartButton();
}

void TBackupForm::FileBtnClick() {
    const QString title = windowTitle() + QStringLiteral("...");
    const QString filter = BackupFileFilter(Kind, Mode);
    QString name = Mode == bmBackup ? Prompt().SaveFileName(this, title, filter, FileEdit->text().isEmpty() ? InitialFolder : FileEdit->text())
                                    : Prompt().OpenFileName(this, title, filter, InitialFolder);
    // Done before SetBackupFile, so that a name typed as "copy" is checked with its extension.
    if (Mode == bmBackup && !name.isEmpty() && BackupFileExtension(name).isEmpty()) {
        name += BackupFileDefaultExtension(Kind, Mode);  // the save dialog's default extension
    }
    if (!name.isEmpty()) {
        InitialFolder = QFileInfo(name).absolutePath();
        SetBackupFile(name);
    }
}

void TBackupForm::delBoxClick() {
    delSpin->setEnabled(delBox->isChecked());
    delPeriodBox->setEnabled(delBox->isChecked());
    if (delPeriodBox->currentIndex() < 0) {
        delPeriodBox->setCurrentIndex(0);
    }
}

void TBackupForm::AddLine(const QString& text) {
    ResultMemo->appendPlainText(text);
}

// Does the part of a start that copies no tables, and blocks until the library returns. False
// makes StartBtnClick show the failure; it is also the answer for TableCopy, which StartBtnClick
// handles itself.
bool TBackupForm::RunLibraryPath(int path) {
    TBackupFormHourglass hourglass;
    const QString file = FileEdit->text();
    switch (static_cast<TBackupPath>(path)) {
        case TBackupPath::CleanUpOnly:
            // The library has nothing to do here: the clean-up settings go to the run, which
            // StartBtnClick then starts without tables.
            return true;
        case TBackupPath::Snapshot:
        case TBackupPath::SnapshotThenCompact:
            // SnapshotThenCompact makes just the snapshot here; compaction is given to the run as
            // its CompactDatabase callback.
            return Library.Snapshot(file);
        case TBackupPath::Restore:
            return Library.Restore(file);
        default:
            return false;
    }
}

void TBackupForm::StartBtnClick() {
    const TDateTime started = Now();
    const QString question = BackupFormStartQuestion(Mode);
    if (!question.isEmpty() && !Prompt().Confirm(this, question)) {
        return;
    }
    const TBackupPath path = ChooseBackupPath(Kind, Mode, FileEdit->text());
    // A second start is possible after a setup error, so the old run and its lines are cleared
    // first.
    run_.reset();
    ResultMemo->clear();

    TBackupRunSettings settings;
    settings.Mode = Mode;
    settings.Current = Current;
    settings.FileName = FileEdit->text();
    // isVisibleTo asks whether the group would be shown with the dialog. A restore or an import
    // hides the group, so it passes no clean-up whatever the box says.
    settings.CleanUp = delGroup->isVisibleTo(this) && delBox->isChecked();
    settings.CleanupCount = delSpin->value();
    settings.CleanupPeriodIndex = delPeriodBox->currentIndex();
    TBackupRunCallbacks callbacks;
    callbacks.Progress = [this](const TBackupProgress& progress) { ShowProgress(progress); };
    callbacks.ConfirmCleanup = [this](const QString& text) { return Prompt().Confirm(this, text); };
    callbacks.CompactDatabase = [this] { return Library.CompactInPlace(); };
    run_ = std::make_unique<TTableCopyRun>(settings, callbacks);
    run_->StepMilliseconds = StepMilliseconds;

    const QString startText = QStringLiteral("Operation started at:  ") + FormatDateTime(QStringLiteral("d-mmm-yyyy hh:nn"), started);
    bool ok = false;
    if (path == TBackupPath::TableCopy) {
        TBackupFormHourglass hourglass;
        ok = run_->Setup();
        // A setup error with a text is shown over the start sheet, where the user can choose
        // again; a failure without text goes on to the result sheet below.
        if (!ok && !run_->SetupError.isEmpty()) {
            Prompt().ShowError(this, run_->SetupError);
            return;
        }
        for (const QString& line : run_->ResultLines) {
            AddLine(line);
        }
    } else {
        AddLine(startText);
        ok = RunLibraryPath(static_cast<int>(path));
        if (ok) {
            run_->StartWithoutTables();
        }
    }
    // A progress bar with minimum and maximum 0 shows a busy animation, so an empty table list
    // counts as 1.
    tableProgress->setMaximum(std::max(1, static_cast<int>(run_->TableList.size())));
    tableProgress->setValue(0);
    TableNameEdit->clear();
    tableNrLabel->clear();
    if (!ok) {
        PageControl->setCurrentWidget(ResultSheet);
        AddLine(QStringLiteral("Operation has failed!"));
        return;
    }
    PageControl->setCurrentWidget(ProgressSheet);
    StartTimeLabel->setText(startText);
    if (path == TBackupPath::TableCopy) {
        AddLine(startText);
    }
    CnvTimer.start();
}

void TBackupForm::CnvTimerTimer() {
    // Step returns true while work is left, so the lines below run once, at the end.
    if (!run_ || run_->Step()) {
        return;
    }
    CnvTimer.stop();
    for (const QString& line : run_->ResultLines) {
        AddLine(line);
    }
    PageControl->setCurrentWidget(ResultSheet);
}

void TBackupForm::ShowProgress(const TBackupProgress& progress) {
    tableProgress->setMaximum(std::max(1, progress.TableCount));
    tableProgress->setValue(progress.TableNumber);
    // Without tables the label is empty instead of reading "0 of 0".
    tableNrLabel->setText(progress.TableCount ? QStringLiteral("%1 of %2").arg(progress.TableNumber).arg(progress.TableCount)
                                              : QString());
    TableNameEdit->setText(progress.TableName);
    RecProgress->setMaximum(std::max(1, progress.Maximum));
    RecProgress->setValue(progress.Position);
    recNrLabel->setText(progress.RecordText);
    sopLabel->setText(progress.StartText);
    eopLabel->setText(progress.EndText);
}

void TBackupForm::AbortBtnClick() {
    // The timer is left alone until the answer is yes, so a no lets the run continue.
    if (!Prompt().Confirm(this, QStringLiteral("Really want to abort?"))) {
        return;
    }
    // Stopped before Abort, so the timer sends no further Step to an aborted run. The dialog then
    // closes without the result sheet.
    CnvTimer.stop();
    if (run_) {
        run_->Abort();
    }
    reject();
}
