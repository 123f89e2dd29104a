#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "datastore/maintenance/database_kind.h"
#include "desktop/datatools/backup/backup_form_library.h"
#include "desktop/datatools/backup/backup_run_types.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class TTableCopyRun;

// The desktop program's dialog for backing up, restoring, merging and cleaning up the
// database and for backing up and compacting an SQLite database. It opens its own
// connections from the registry's settings in every mode; the main window's
// connection is never used.
class TBackupForm : public QDialog {
    Q_OBJECT
public:
    TBackupForm(QWidget* owner, int mode);
    // Saves the mode's settings and rolls back an unfinished run.
    ~TBackupForm() override;

    // The database the form works on and its kind (the registry's settings at creation).
    void UseDatabase(const TDatabaseLogin& login);
    // Checks and shows a chosen file; Start follows the file, except in the clean-up.
    void SetBackupFile(const QString& name);

    void FileBtnClick();
    void delBoxClick();
    void StartBtnClick();
    void AbortBtnClick();

    // Seams for tests: the library's paths (services, compaction) and the run's step.
    TBackupLibraryPaths Library;
    TServiceWaits ServiceWaits;
    int StepMilliseconds = 50;

    int Mode;
    TDatabaseKind Kind;
    TDatabaseLogin Current;
    QString InitialFolder;

    QStackedWidget* PageControl;
    QWidget* StartSheet;
    QWidget* ProgressSheet;
    QWidget* ResultSheet;
    QGroupBox* databaseBox;
    QLineEdit* FileEdit;
    QPushButton* FileBtn;
    QGroupBox* delGroup;
    QCheckBox* delBox;
    QSpinBox* delSpin;
    QComboBox* delPeriodBox;
    QLabel* LabDelNote;
    QPushButton* StartBtn;
    QPushButton* Close1Btn;
    QLabel* tableNrLabel;
    QProgressBar* tableProgress;
    QLineEdit* TableNameEdit;
    QProgressBar* RecProgress;
    QLabel* recNrLabel;
    QLabel* sopLabel;
    QLabel* eopLabel;
    QLabel* StartTimeLabel;
    QPushButton* AbortBtn;
    QPlainTextEdit* ResultMemo;
    QPushButton* CloseBtn;
    QTimer CnvTimer;

private:
    void BuildStartSheet();
    void BuildProgressSheet();
    void BuildResultSheet();
    void ReadSettings();
    void WriteSettings() const;
    void CnvTimerTimer();
    // The library's part of a start; false when it failed.
    bool RunLibraryPath(int path);
    void ShowProgress(const TBackupProgress& progress);
    void AddLine(const QString& text);
    void UpdateStartButton();

    std::unique_ptr<TTableCopyRun> run_;
};

// Registers "TBackupForm" and the launchable backup and clean-up windows.
void RegisterBackupForm();
