/*
 * Builds the two questions that the service control asks before it starts or stops a companion.
 * Each dialog reports through a pointer given by the caller, which must stay valid as long as the
 * dialog can be used. The start dialog's whole answer is the number behind that pointer. The stop
 * dialog's answer is its accepted or rejected result, and the pointer adds only whether to remove
 * the service.
 */
#include "desktop/services/service_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The mode is set to 0 at once, so closing the dialog in any way but the two start buttons means
// "do not start". The caller therefore needs to read only the mode, not the dialog's result.
TServiceStartDlg::TServiceStartDlg(QWidget* owner, int* mode, const QString& displayName)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      mode_(mode) {
    *mode_ = 0;
    setObjectName(QStringLiteral("ServiceStartDlg"));
    setWindowTitle(QStringLiteral("Start Confirmation"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("How do you want to start the"), this));
    DisplayNameLab = new QLabel(displayName, this);
    DisplayNameLab->setObjectName(QStringLiteral("DisplayNameLab"));
    // A label would otherwise detect rich text by itself; plain text shows a display name with
    // markup characters literally.
    DisplayNameLab->setTextFormat(Qt::PlainText);
    QFont bold = DisplayNameLab->font();
    bold.setBold(true);
    DisplayNameLab->setFont(bold);
    layout->addWidget(DisplayNameLab);

    auto* choices = new QGridLayout;
    StartServiceBtn = new QPushButton(QStringLiteral("Start as Service"), this);
    StartServiceBtn->setObjectName(QStringLiteral("StartServiceBtn"));
    StartAppBtn = new QPushButton(QStringLiteral("Start as Application"), this);
    StartAppBtn->setObjectName(QStringLiteral("StartAppBtn"));
    choices->addWidget(StartServiceBtn, 0, 0);
    choices->addWidget(new QLabel(QStringLiteral("Runs invisible and starts automatically after a reboot."), this), 0, 1);
    choices->addWidget(StartAppBtn, 1, 0);
    choices->addWidget(
        new QLabel(QStringLiteral("Runs visible, but does not start automatically after a reboot."), this), 1, 1);
    layout->addLayout(choices);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    StopBtn = new QPushButton(QStringLiteral("Do not Start"), this);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    footer->addWidget(StopBtn);
    layout->addLayout(footer);

    connect(StartServiceBtn, &QPushButton::clicked, this, &TServiceStartDlg::StartServiceBtnClick);
    connect(StartAppBtn, &QPushButton::clicked, this, &TServiceStartDlg::StartAppBtnClick);
    // Accepting without touching the mode leaves the 0 from the constructor.
    connect(StopBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// The value has to match TServiceControl::kModeService, because the caller compares the mode with
// that constant.
void TServiceStartDlg::StartServiceBtnClick() {
    *mode_ = 1;
    accept();
}

// Likewise, 2 has to stay equal to TServiceControl::kModeApplication.
void TServiceStartDlg::StartAppBtnClick() {
    *mode_ = 2;
    accept();
}

// Unlike the start dialog, this one does not initialise its output: the caller's value stands
// unless Yes is clicked, so the caller has to start with false.
TStopServiceDlg::TStopServiceDlg(QWidget* owner, bool* remove, const QString& displayName)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      remove_(remove) {
    setObjectName(QStringLiteral("StopServiceDlg"));
    setWindowTitle(QStringLiteral("Stop Service"));
    auto* layout = new QVBoxLayout(this);
    questionLab =
        new QLabel(QStringLiteral("Do you really want to stop the %1?").arg(displayName), this);
    questionLab->setObjectName(QStringLiteral("questionLab"));
    layout->addWidget(questionLab);
    RemoveBox = new QCheckBox(QStringLiteral("Stop the service permanently"), this);
    RemoveBox->setObjectName(QStringLiteral("RemoveBox"));
    layout->addWidget(RemoveBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkBtn = new QPushButton(QStringLiteral("&Yes"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("&No"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Enter answers Yes, with the removal box unchecked at first.
    OkBtn->setDefault(true);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &TStopServiceDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TStopServiceDlg::CancelBtnClick);
}

// The box is read only here, so a tick followed by No has no effect.
void TStopServiceDlg::OkBtnClick() {
    *remove_ = RemoveBox->isChecked();
    accept();
}

void TStopServiceDlg::CancelBtnClick() {
    reject();
}
