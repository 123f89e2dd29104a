/*
 * Connects the widgets of the settings dialog to its model. A handler first copies the widgets
 * into the model with TakeModel, lets the model apply its rules, then shows the result with
 * ShowModel. Keeping that order matters, since ShowModel overwrites what the user has typed with
 * the model's values. The dialog closes as accepted only when the model has written the settings.
 */
#include "webserver/forms/settings_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TWebServerPropDlg::TWebServerPropDlg(QString iniFile, QString programFolder, QWidget* owner)
    : QDialog(owner), model_(std::move(iniFile), std::move(programFolder)) {
    setWindowTitle(QStringLiteral("Start Web Server"));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(497, 291);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("The Web Server should listen on TCP Port# ")), 0, 0);
    portSpin = new QSpinBox;
    // The box cannot hold 0, the value with which the server serves nothing; a stored 0 is shown
    // as 1.
    portSpin->setRange(1, 65535);
    portSpin->setValue(80);
    top->addWidget(portSpin, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Logon realm text")), 1, 0);
    RealmEdit = new QLineEdit;
    // The same limit the model applies when saving, so nothing the user could type is cut off
    // later.
    RealmEdit->setMaxLength(TWebServerPropModel::kRealmMaxLength);
    top->addWidget(RealmEdit, 1, 1);
    layout->addLayout(top);

    auto* group = new QGroupBox;
    auto* grid = new QGridLayout(group);
    secureBox = new QCheckBox(QStringLiteral(" Run as a secure HTTPS server (OpenSSL)"));
    grid->addWidget(secureBox, 0, 0, 1, 2);
    // Adds one file's caption, path and button, and stores the new widgets in the members passed
    // by reference. Grid row 0 belongs to the check box, so file 1 takes rows 1 and 2, and file 3
    // takes rows 5 and 6.
    auto addFile = [grid](int row, const QString& caption, const QString& initial, QLabel*& label, QLineEdit*& edit,
                          QPushButton*& button) {
        label = new QLabel(caption);
        edit = new QLineEdit(initial);
        // Paths cannot be typed; the user changes them through the file picker.
        edit->setReadOnly(true);
        button = new QPushButton(QStringLiteral("..."));
        grid->addWidget(label, row * 2 - 1, 0, 1, 2);
        grid->addWidget(edit, row * 2, 0);
        grid->addWidget(button, row * 2, 1);
    };
    // These initial texts are replaced by the model's paths when FormCreate runs at the end of the
    // constructor.
    addFile(1, QStringLiteral("Private key file for this server (*.key) "), QStringLiteral("server.key"), KeyLab, KeyEdit, KeyBtn);
    addFile(2, QStringLiteral("Certificate file for this server (*.crt) "), QStringLiteral("server.crt"), CertLab, CertEdit, CertBtn);
    addFile(3, QStringLiteral("Root certificate file of certify authority (*.crt) "), QStringLiteral("ca.crt"), RootLab,
            RootEdit, RootBtn);
    layout->addWidget(group);
    auto* credit = new QLabel(QStringLiteral("HTTP and HTTPS by cpp-httplib and OpenSSL"));
    credit->setAlignment(Qt::AlignCenter);
    layout->addWidget(credit);

    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(QStringLiteral("&Start"));
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"));
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    // Uses clicked rather than toggled: setChecked in ShowModel emits no clicked signal, so
    // showing the model does not start this handler again.
    connect(secureBox, &QCheckBox::clicked, this, [this] { secureBoxClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(KeyBtn, &QPushButton::clicked, this, [this] { KeyBtnClick(); });
    connect(CertBtn, &QPushButton::clicked, this, [this] { CertBtnClick(); });
    connect(RootBtn, &QPushButton::clicked, this, [this] { RootBtnClick(); });
    // Must come last, because ShowModel touches the widgets created above.
    FormCreate();
}

void TWebServerPropDlg::FormCreate() {
    model_.FormCreate();
    secureBox->setEnabled(model_.SecureEnabled);
    ShowModel();
}

void TWebServerPropDlg::ShowModel() {
    portSpin->setValue(model_.Port);
    RealmEdit->setText(model_.Realm);
    secureBox->setChecked(model_.Secure);
    KeyEdit->setText(model_.KeyFile);
    CertEdit->setText(model_.CertFile);
    RootEdit->setText(model_.RootFile);
    // The casts give the list one common element type, which the loop needs. The file rows can be
    // used only while HTTPS is on.
    for (QWidget* w : {static_cast<QWidget*>(KeyLab), static_cast<QWidget*>(KeyEdit), static_cast<QWidget*>(KeyBtn),
                       static_cast<QWidget*>(CertLab), static_cast<QWidget*>(CertEdit), static_cast<QWidget*>(CertBtn),
                       static_cast<QWidget*>(RootLab), static_cast<QWidget*>(RootEdit), static_cast<QWidget*>(RootBtn)}) {
        w->setEnabled(model_.Secure);
    }
    // The names must match the strings the model puts into MissingFile. The empty style sheet
    // removes the red from an edit marked earlier.
    const std::pair<QLineEdit*, const char*> edits[] = {{KeyEdit, "key"}, {CertEdit, "cert"}, {RootEdit, "root"}};
    for (const auto& [edit, name] : edits) {
        edit->setStyleSheet(model_.MissingFile == QLatin1String(name) ? QStringLiteral("background-color: red;")
                                                                      : QString());
    }
}

// MissingFile is not taken over, as it is a result of the model and not an input.
void TWebServerPropDlg::TakeModel() {
    model_.Port = portSpin->value();
    model_.Realm = RealmEdit->text();
    model_.Secure = secureBox->isChecked();
    model_.KeyFile = KeyEdit->text();
    model_.CertFile = CertEdit->text();
    model_.RootFile = RootEdit->text();
}

void TWebServerPropDlg::secureBoxClick() {
    // Takes a port typed just before the click into account: 80 becomes 443 when the box is
    // checked, while 8443 stays as typed.
    TakeModel();
    model_.SecureBoxClick(secureBox->isChecked());
    ShowModel();
}

void TWebServerPropDlg::OkBtnClick() {
    TakeModel();
    const bool written = model_.OkBtnClick();
    // Shown in both cases: after a refusal the missing file turns red and the dialog stays open
    // for another try.
    ShowModel();
    if (written) accept();
}

// Changes only the edit; the model learns the new path at the next TakeModel. A cancelled dialog
// leaves the old path in place.
void TWebServerPropDlg::PickFile(QLineEdit* edit, QLabel* label, const QString& extension, const QString& filter) {
    // Starts in the folder of the current file; a bare name is resolved against the working
    // directory.
    QFileDialog dialog(this, label->text(), QFileInfo(edit->text()).absolutePath(), filter);
    dialog.setDefaultSuffix(extension);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // value(0) yields an empty string for an empty list, where an index would be out of range.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().value(0).isEmpty()) {
        edit->setText(dialog.selectedFiles().value(0));
    }
}

void TWebServerPropDlg::KeyBtnClick() {
    PickFile(KeyEdit, KeyLab, QStringLiteral("key"), QStringLiteral("OpenSSL key files(*.key)"));
}
void TWebServerPropDlg::CertBtnClick() {
    PickFile(CertEdit, CertLab, QStringLiteral("crt"), QStringLiteral("OpenSSL certificate files(*.crt)"));
}
void TWebServerPropDlg::RootBtnClick() {
    PickFile(RootEdit, RootLab, QStringLiteral("crt"), QStringLiteral("OpenSSL certificate files(*.crt)"));
}
