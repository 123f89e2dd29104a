/*
 * Runs the settings dialog: it moves values between the controls and the model, enables what the
 * switches call for, and carries out the save. The constructor builds the pages, and FormCreate
 * must follow it to load the model and fill the controls. On saving, TakeControls copies the
 * controls into the model, which checks them; the connection tests and the writing then work on
 * that copy. A fault from the checks or the tests ends in ShowFault, which shows the page and
 * marks the control, and the dialog stays open.
 */
#include "collector/settings/settings_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "collector/transports/serial/serial_ports.h"

namespace {

void SetEnabled(const QList<QWidget*>& controls, bool enabled) {
    for (QWidget* control : controls) {
        control->setEnabled(enabled);
    }
}

// The hourglass while a connection test runs.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Each object takes back the one cursor it set; a copy would restore a second time and upset
    // the balance.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

// The page builders create the controls and fill the lists of what each switch enables, so they
// have to run before the signals are connected. No settings are read here.
TSettingsForm::TSettingsForm(qorv::platform::TIniFile& ini, const QString& programPath,
                             TDialogQuestions questions, TConnectionTestOptions tests, QWidget* owner)
    : QDialog(owner), model_(ini, programPath), tests_(std::move(tests)), questions_(std::move(questions)) {
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QLatin1String(kCollectorSettingsCaption));

    CollectPage = new QTabWidget(this);
    CollectPage->setObjectName(QStringLiteral("CollectPage"));
    CollectPage->setUsesScrollButtons(false);
    namespace pages = settings_pages;
    CollectPage->addTab(BuildGeneralPage(), pages::General);
    CollectPage->addTab(BuildTcpPage(), pages::Tcp);
    CollectPage->addTab(BuildFtpPage(), pages::Ftp);
    CollectPage->addTab(BuildEmailPage(), pages::Email);
    CollectPage->addTab(BuildRadioPage(), pages::Radio);
    CollectPage->addTab(BuildArchivePage(), pages::Archive);
    // The page is found through EmailBox, whose parent is the page itself. Its tab stays hidden
    // until ShowPage is asked for it, either as the first page or because of a fault on it.
    CollectPage->setTabVisible(CollectPage->indexOf(EmailBox->parentWidget()), false);

    StartBtn = new QPushButton(QStringLiteral("Close and Save changes"), this);
    StartBtn->setObjectName(QStringLiteral("StartBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(StartBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CollectPage);
    layout->addLayout(buttons);

    // These are tied to clicked, which Qt sends for the user's clicks but not for setChecked.
    // Filling the controls from the model therefore sets off no handler, and FormCreate calls them
    // itself.
    for (QCheckBox* box : {TCPRB, FTPBox, EmailBox, RadioBox}) {
        connect(box, &QCheckBox::clicked, this, &TSettingsForm::EmailBoxClick);
    }
    connect(NoArcRB, &QRadioButton::clicked, this, &TSettingsForm::ArcDiskBoxClick);
    connect(ArcDiskBox, &QRadioButton::clicked, this, &TSettingsForm::ArcDiskBoxClick);
    connect(ArcBox, &QRadioButton::clicked, this, &TSettingsForm::ArcBoxClick);
    connect(TunnelCB, &QCheckBox::clicked, this, &TSettingsForm::TunnelCBClick);
    // Once the user has shortened a generated token, typing is held to the limit again.
    connect(TokenEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The limit follows the text down but not below 32: a token of 40 characters cut to 36 may
        // grow back to 36 at most, and one cut to 20 may grow to 32. Text set by the program does
        // not come through here, as textEdited reports the user's edits alone.
        TokenEdit->setMaxLength(std::max<int>(kTypedTokenLength, text.size()));
    });
    connect(ImportDirBtn, &QPushButton::clicked, this, &TSettingsForm::ImportDirBtnClick);
    connect(CfgXfrBtn, &QPushButton::clicked, this, &TSettingsForm::CfgXfrBtnClick);
    connect(ArcDirBtn, &QPushButton::clicked, this, &TSettingsForm::ArcDirBtnClick);
    connect(StartBtn, &QPushButton::clicked, this, &TSettingsForm::StartBtnClick);
}

void TSettingsForm::FormCreate() {
    model_.Load();
    TStringList ports;
    EnumComPorts(ports);
    // The list is filled before ShowControls picks the stored port. Clearing it first keeps a
    // second call from listing the ports twice.
    RadioPortList->clear();
    RadioPortList->addItems(ports.Items());
    ShowControls();
    ShowPage(model_.FirstPage());
    EmailBoxClick();
    ArcDiskBoxClick();
}

// The counterpart of TakeControls: a new setting has to be added to both, or an edit is lost or
// the box does not show what is stored.
void TSettingsForm::ShowControls() {
    const TSettingsControls& c = model_.Controls;
    ImportDirEdit->setText(c.ImportDir);
    FiltersEdit->setText(c.Filters);
    TCPRB->setChecked(c.TcpOn);
    // A spin box forces the value into its range, so a stored port of 0 appears as 1, and 1 is
    // what TakeControls reads back.
    TCPSpin->setValue(c.TcpPort);
    TCPUserEdit->setText(c.TcpUser);
    TCPPswEdit->setText(c.TcpPassword);
    CfgXfrEdit->setText(c.ConfigTransferDir);
    TunnelCB->setChecked(c.TunnelOn);
    ShowToken(c.Token);
    FTPBox->setChecked(c.FtpOn);
    FTPLocEdit->setText(c.FtpLocation);
    FTPUserEdit->setText(c.FtpUser);
    FTPPswEdit->setText(c.FtpPassword);
    PassiveBox->setChecked(c.FtpPassive);
    FTPIntSpin->setValue(c.FtpMinutes);
    FTPCaFileEdit->setText(c.FtpCaFile);
    EmailBox->setChecked(c.PopOn);
    PopHostEdit->setText(c.PopHost);
    PopUserEdit->setText(c.PopUser);
    PopPswEdit->setText(c.PopPassword);
    SSLBox->setChecked(c.PopSsl);
    PopIntSpin->setValue(c.PopMinutes);
    sharedPopBox->setChecked(c.PopShared);
    RadioBox->setChecked(c.RadioOn);
    RadioPortList->setCurrentText(c.RadioPort);
    // A rate that is not offered gives index -1, which leaves the list without a choice;
    // TakeControls turns that back into 0.
    RadioRateList->setCurrentIndex(RadioRates().indexOf(c.RadioRate));
    // Another stored value chooses none of the three: they are exclusive only once
    // the user picks one.
    for (QRadioButton* button : {NoArcRB, ArcDiskBox, ArcBox}) {
        // While buttons are exclusive, Qt refuses to uncheck the checked one, so an earlier choice
        // would survive a value of -1.
        button->setAutoExclusive(false);
    }
    NoArcRB->setChecked(c.Archive == 0);
    ArcDiskBox->setChecked(c.Archive == 1);
    ArcBox->setChecked(c.Archive == 2);
    for (QRadioButton* button : {NoArcRB, ArcDiskBox, ArcBox}) {
        button->setAutoExclusive(true);
    }
    ArcDirEdit->setText(c.ArchiveDir);
    ArcZipBox->setChecked(c.ArchiveZip);
    ArcLocEdit->setText(c.ArchiveLocation);
    ArcUserEdit->setText(c.ArchiveUser);
    ArcPswEdit->setText(c.ArchivePassword);
    ArcPassiveBox->setChecked(c.ArchivePassive);
}

// Reads disabled and hidden controls as well, so the details of a collection that is switched off
// are kept for when it is switched on again.
void TSettingsForm::TakeControls() {
    TSettingsControls& c = model_.Controls;
    c.ImportDir = ImportDirEdit->text();
    c.Filters = FiltersEdit->text();
    c.TcpOn = TCPRB->isChecked();
    c.TcpPort = TCPSpin->value();
    c.TcpUser = TCPUserEdit->text();
    c.TcpPassword = TCPPswEdit->text();
    c.ConfigTransferDir = CfgXfrEdit->text();
    c.TunnelOn = TunnelCB->isChecked();
    c.Token = TokenEdit->text();
    c.FtpOn = FTPBox->isChecked();
    c.FtpLocation = FTPLocEdit->text();
    c.FtpUser = FTPUserEdit->text();
    c.FtpPassword = FTPPswEdit->text();
    c.FtpPassive = PassiveBox->isChecked();
    c.FtpMinutes = FTPIntSpin->value();
    c.FtpCaFile = FTPCaFileEdit->text();
    c.PopOn = EmailBox->isChecked();
    c.PopHost = PopHostEdit->text();
    c.PopUser = PopUserEdit->text();
    c.PopPassword = PopPswEdit->text();
    c.PopSsl = SSLBox->isChecked();
    c.PopMinutes = PopIntSpin->value();
    c.PopShared = sharedPopBox->isChecked();
    c.RadioOn = RadioBox->isChecked();
    c.RadioPort = RadioPortList->currentText();
    c.RadioRate = RadioRateList->currentIndex() >= 0 ? RadioRates().value(RadioRateList->currentIndex()) : 0;
    // With none of the three checked the result is -1, the same value that made ShowControls leave
    // them unchecked, so an untouched choice comes back unchanged.
    c.Archive = NoArcRB->isChecked() ? 0 : ArcDiskBox->isChecked() ? 1 : ArcBox->isChecked() ? 2 : -1;
    c.ArchiveDir = ArcDirEdit->text();
    c.ArchiveZip = ArcZipBox->isChecked();
    c.ArchiveLocation = ArcLocEdit->text();
    c.ArchiveUser = ArcUserEdit->text();
    c.ArchivePassword = ArcPswEdit->text();
    c.ArchivePassive = ArcPassiveBox->isChecked();
}

// Works out the state of every group afresh from the switches, so it can be called at any time, in
// any order and repeatedly. The other click handlers end up here too.
void TSettingsForm::EmailBoxClick() {
    SetEnabled(tcpControls_, TCPRB->isChecked());
    SetEnabled(ftpControls_, FTPBox->isChecked());
    SetEnabled(popControls_, EmailBox->isChecked());
    SetEnabled(radioControls_, RadioBox->isChecked());
    SetEnabled(archiveFtpControls_, ArcBox->isChecked());
    // The token's controls lie inside TunnelBox, which the TCP/IP switch governs. With TCP/IP off
    // they stay disabled whatever is set here, and Qt applies this setting once the box is enabled
    // again.
    SetEnabled(tunnelControls_, TunnelCB->isChecked());
    // The zip choice concerns the disk archive alone. Hiding the box does not change its check
    // mark.
    ArcZipBox->setVisible(ArcDiskBox->isChecked());
}

void TSettingsForm::ArcDiskBoxClick() {
    EmailBoxClick();
}

void TSettingsForm::ArcBoxClick() {
    if (ArcBox->isChecked()) {
        // The model works on its own copy, so what the user has typed must reach it before it
        // adjusts the archive's FTP details. Just the four archive FTP controls are then written
        // back.
        TakeControls();
        model_.ArchiveToFtpChosen();
        const TSettingsControls& c = model_.Controls;
        ArcLocEdit->setText(c.ArchiveLocation);
        ArcUserEdit->setText(c.ArchiveUser);
        ArcPswEdit->setText(c.ArchivePassword);
        ArcPassiveBox->setChecked(c.ArchivePassive);
    }
    EmailBoxClick();
}

void TSettingsForm::TunnelCBClick() {
    EmailBoxClick();
    // An existing token is kept, so switching the tunnel off and on again does not replace it.
    if (TunnelCB->isChecked() && TokenEdit->text().isEmpty()) {
        ShowToken(TCollectorSettingsModel::NewTunnelToken());
    }
}

void TSettingsForm::ShowToken(const QString& token) {
    // The limit has to be raised first, because QLineEdit cuts text to its limit: a token of 40
    // characters would otherwise be shown, and later read back, as 32.
    TokenEdit->setMaxLength(std::max<int>(kTypedTokenLength, token.size()));
    TokenEdit->setText(token);
}

void TSettingsForm::PickFolder(QLineEdit* edit, const QString& title) {
    // The picker gets the current folder as its starting point only if that still exists,
    // otherwise an empty one.
    const QString start = QFileInfo(edit->text()).isDir() ? edit->text() : QString();
    const QString chosen = questions_.PickFolder(this, title, start);
    // An empty answer means that no folder was chosen, and the old one stays.
    if (!chosen.isEmpty()) {
        edit->setText(chosen);
    }
}

void TSettingsForm::ImportDirBtnClick() {
    PickFolder(ImportDirEdit, QStringLiteral("Import directory"));
}

void TSettingsForm::CfgXfrBtnClick() {
    PickFolder(CfgXfrEdit, QStringLiteral("Configuration Transfer directory"));
}

void TSettingsForm::ArcDirBtnClick() {
    PickFolder(ArcDirEdit, QStringLiteral("Archive directory"));
}

// A caption that matches no tab leaves the shown page as it is.
void TSettingsForm::ShowPage(const QString& caption) {
    for (int i = 0; i < CollectPage->count(); ++i) {
        if (CollectPage->tabText(i) == caption) {
            // The tab is made visible before it is selected, since a hidden one cannot be shown as
            // the current page. The width is measured after that, so that a newly revealed tab is
            // counted in; the tab bar has no scroll buttons to reach one that does not fit.
            CollectPage->setTabVisible(i, true);
            CollectPage->setCurrentIndex(i);
            // Every tab in sight: the pages are few.
            CollectPage->setMinimumWidth(CollectPage->tabBar()->sizeHint().width() + 8);
            return;
        }
    }
}

QString TSettingsForm::ShownPage() const {
    return CollectPage->tabText(CollectPage->currentIndex());
}

// Finds the control by its object name at any depth of the dialog. The names come from the page
// builders, and a name that matches nothing marks nothing.
void TSettingsForm::Mark(const QString& control) {
    if (auto* widget = findChild<QWidget*>(control)) {
        widget->setStyleSheet(QStringLiteral("background-color: #ff0000;"));
        marked_ << widget;
    }
}

void TSettingsForm::ClearMarks() {
    for (QWidget* widget : std::as_const(marked_)) {
        widget->setStyleSheet(QString());
    }
    marked_.clear();
}

bool TSettingsForm::IsMarked(const QString& control) const {
    for (QWidget* widget : marked_) {
        if (widget->objectName() == control) {
            return true;
        }
    }
    return false;
}

// The page and the red mark are in place before the message opens, so the user can see what it is
// about.
void TSettingsForm::ShowFault(const TSettingsFault& fault) {
    ShowPage(fault.Page);
    Mark(fault.Control);
    if (!fault.Message.isEmpty()) {
        questions_.ShowMessage(this, fault.Message);
    }
}

// Goes through check, comparison, question, connection tests and writing, in that order. Each step
// that fails or is declined returns with the dialog still open and the typed values in place; the
// settings are written last, after everything else has passed.
void TSettingsForm::StartBtnClick() {
    ClearMarks();
    ShowPage(settings_pages::General);
    TakeControls();
    const std::optional<TSettingsFault> invalid = model_.Check();
    // Check may have cleared the token. It is shown again before any return, or the box would keep
    // the old one and the next TakeControls would bring it back.
    ShowToken(model_.Controls.Token);
    if (invalid) {
        ShowFault(*invalid);
        return;
    }
    // Compared after the checks, so a token cleared by them is taken into account. Without a
    // change the dialog closes with no question and no connection test.
    if (!model_.Changed()) {
        accept();
        return;
    }
    if (!questions_.AskToSave(*this)) {
        return;
    }
    std::optional<TSettingsFault> failed;
    {
        // The block ends the waiting cursor before a fault's message is shown.
        const BusyCursor busy;
        failed = tests_.Run(model_.Controls);
    }
    if (failed) {
        ShowFault(*failed);
        return;
    }
    QString error;
    // A failed write leaves the dialog open, so the user can try again without retyping.
    if (!model_.Save(error)) {
        questions_.ShowMessage(this, QStringLiteral("The settings could not be saved: ") + error);
        return;
    }
    accept();
}
