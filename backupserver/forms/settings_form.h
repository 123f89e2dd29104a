#pragma once

#include <QDialog>

#include "unattended/dialog_questions.h"
#include "backupserver/forms/settings_logic.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TProgramFiles;

// "Backup Service - Properties": the backup server's settings dialog, the program's only
// window when started with "/CONFIGURE". The rules live in TBackupSettingsLogic; this
// form shows them. Closing it ends the program; only "Close and Save changes" answered
// with Yes writes the settings.
class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    TSettingsForm(TProgramFiles& files, TDialogQuestions questions, QWidget* owner = nullptr);

    TBackupSettingsLogic& Logic() { return logic_; }

    QDateEdit* ScheduleDatePicker = nullptr;
    QLineEdit* ScheduleTimeEdit = nullptr;
    QSpinBox* PeriodSpin = nullptr;
    QComboBox* PeriodBox = nullptr;
    QLineEdit* PrefixEdit = nullptr;
    QComboBox* DateFormatBox = nullptr;
    QLineEdit* TrailEdit = nullptr;
    QLineEdit* ExtEdit = nullptr;
    QLineEdit* ExampleEdit = nullptr;
    QRadioButton* RemovableMediaRB = nullptr;
    QRadioButton* DirectoryRB = nullptr;
    QLineEdit* DirEdit = nullptr;
    QPushButton* DirBtn = nullptr;
    QCheckBox* DelMeasurementsCB = nullptr;
    QSpinBox* DelPeriodSpin = nullptr;
    QComboBox* DelPeriodBox = nullptr;
    QPushButton* StartBtn = nullptr;

    // Reads the settings (the registry's database settings, the INI file) into the
    // controls; `now` is the clock's time.
    void FormCreate(TDateTime now);
    void ScheduleDatePickerChange();
    void StartBtnClick();
    void DirBtnClick();
    void RemovableMediaRBClick();
    void DirectoryRBClick();
    void DelMeasurementsCBClick();

private:
    void TakeControls();
    void ShowMarks();

    TProgramFiles& files_;
    TDialogQuestions questions_;
    TBackupSettingsLogic logic_;
    bool filling_ = false;
};
