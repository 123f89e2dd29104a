#pragma once

#include <QDialog>
#include <QList>

#include "collector/settings/connection_tests.h"
#include "collector/settings/settings_model.h"
#include "unattended/dialog_questions.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

// "Data Collector Properties": the data collector's settings dialog, the program's only
// window when started with "/CONFIGURE". The values, checks and writing live in
// TCollectorSettingsModel and the connection tests in TSettingsConnectionTests; this
// form shows them. Closing it ends the program; only "Close and Save changes" with a
// change, answered with Yes and passing the tests, writes the settings.
class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    TSettingsForm(qorv::platform::TIniFile& ini, const QString& programPath, TDialogQuestions questions,
                  TConnectionTestOptions tests = {}, QWidget* owner = nullptr);

    TCollectorSettingsModel& Model() { return model_; }

    QTabWidget* CollectPage = nullptr;
    QLineEdit* ImportDirEdit = nullptr;
    QPushButton* ImportDirBtn = nullptr;
    QLineEdit* FiltersEdit = nullptr;

    QCheckBox* TCPRB = nullptr;
    QSpinBox* TCPSpin = nullptr;
    QLineEdit* TCPUserEdit = nullptr;
    QLineEdit* TCPPswEdit = nullptr;
    QLineEdit* CfgXfrEdit = nullptr;
    QPushButton* CfgXfrBtn = nullptr;
    QGroupBox* TunnelBox = nullptr;
    QCheckBox* TunnelCB = nullptr;
    QLineEdit* TokenEdit = nullptr;

    QCheckBox* FTPBox = nullptr;
    QLineEdit* FTPLocEdit = nullptr;
    QLineEdit* FTPUserEdit = nullptr;
    QLineEdit* FTPPswEdit = nullptr;
    QCheckBox* PassiveBox = nullptr;
    QSpinBox* FTPIntSpin = nullptr;
    QLineEdit* FTPCaFileEdit = nullptr;

    QCheckBox* EmailBox = nullptr;
    QLineEdit* PopHostEdit = nullptr;
    QLineEdit* PopUserEdit = nullptr;
    QLineEdit* PopPswEdit = nullptr;
    QCheckBox* SSLBox = nullptr;
    QSpinBox* PopIntSpin = nullptr;
    QCheckBox* sharedPopBox = nullptr;

    QCheckBox* RadioBox = nullptr;
    QComboBox* RadioPortList = nullptr;
    QComboBox* RadioRateList = nullptr;

    QRadioButton* NoArcRB = nullptr;
    QRadioButton* ArcDiskBox = nullptr;
    QRadioButton* ArcBox = nullptr;
    QLineEdit* ArcDirEdit = nullptr;
    QPushButton* ArcDirBtn = nullptr;
    QCheckBox* ArcZipBox = nullptr;
    QLineEdit* ArcLocEdit = nullptr;
    QLineEdit* ArcUserEdit = nullptr;
    QLineEdit* ArcPswEdit = nullptr;
    QCheckBox* ArcPassiveBox = nullptr;

    QPushButton* StartBtn = nullptr;

    // Reads the settings file into the controls and the port list into RadioPortList.
    void FormCreate();
    void EmailBoxClick();
    void ArcDiskBoxClick();
    void ArcBoxClick();
    void TunnelCBClick();
    void ImportDirBtnClick();
    void CfgXfrBtnClick();
    void ArcDirBtnClick();
    void StartBtnClick();

    // Makes the page with that caption the shown one (the "E-mail" page gets its tab
    // only then).
    void ShowPage(const QString& caption);
    QString ShownPage() const;
    // Whether the control of that object name is marked as faulty.
    bool IsMarked(const QString& control) const;

private:
    QWidget* BuildGeneralPage();
    QWidget* BuildTcpPage();
    QWidget* BuildFtpPage();
    QWidget* BuildEmailPage();
    QWidget* BuildRadioPage();
    QWidget* BuildArchivePage();
    void ShowControls();
    void TakeControls();
    void Mark(const QString& control);
    void ClearMarks();
    void ShowFault(const TSettingsFault& fault);
    void PickFolder(QLineEdit* edit, const QString& title);
    // Shows a token; one longer than the user may type (a generated one) stays whole.
    void ShowToken(const QString& token);

    TCollectorSettingsModel model_;
    TSettingsConnectionTests tests_;
    TDialogQuestions questions_;
    // The controls each switch enables, labels and notes included.
    QList<QWidget*> tcpControls_;
    QList<QWidget*> ftpControls_;
    QList<QWidget*> popControls_;
    QList<QWidget*> radioControls_;
    QList<QWidget*> archiveFtpControls_;
    QList<QWidget*> tunnelControls_;
    QList<QWidget*> marked_;
};

// The longest access token the user may type.
inline constexpr int kTypedTokenLength = 32;

inline constexpr const char* kCollectorSettingsCaption = "Data Collector Properties";
