/*
 * Edits one report host and saves it only after a reachability test. OkBtnClick copies the entries
 * into `pending_`, checks them and starts the test; ReachabilityFinished then calls Save, which
 * writes `pending_` and closes the dialog. The outcome arrives through the event loop, so the
 * dialog can still be used or closed meanwhile, and closing goes through `done`, which stops the
 * test.
 */
#include "desktop/chartsreports/hosts/host_prop_dlg.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/chartsreports/hosts/host_entry_checks.h"
#include "desktop/chartsreports/hosts/host_reachability.h"
#include "desktop/chartsreports/hosts/report_host_store.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "reportengine/delivery/host_types.h"

namespace {

// Entry lengths handed to NewNamedEdit. The password edit shares the login length, but its
// scrambled form has a limit of its own, tested in CheckReportHostEntry.
constexpr int kHostNameLength = 32;
constexpr int kHostAddressLength = 254;
constexpr int kHostLoginLength = 32;
constexpr int kHostEmailLength = 64;

}  // namespace

THostPropDlg::THostPropDlg(QWidget* owner, TVardelDatabase* connection, int id)
    : QDialog(owner), hostId(id), connection_(connection) {
    setWindowTitle(QStringLiteral("Host properties"));
    nameEdit = NewNamedEdit(this, "nameEdit", kHostNameLength);
    typeBox = new QComboBox(this);
    typeBox->setObjectName(QStringLiteral("typeBox"));
    for (const int code : kReportHostTypeListOrder) {
        // The type code goes along as item data, so that findData and SelectedType work with codes
        // and not with list positions.
        typeBox->addItem(QLatin1String(ReportHostTypeInfo(code)->Name), code);
    }
    adrLab = new QLabel(QStringLiteral("Directory"), this);
    adrEdit = NewNamedEdit(this, "adrEdit", kHostAddressLength);
    DirBtn = NewNamedButton(this, "DirBtn", QStringLiteral("..."));
    DirBtn->setMaximumWidth(32);
    UserCodeLab = new QLabel(QStringLiteral("Login code"), this);
    UserCodeEdit = NewNamedEdit(this, "UserCodeEdit", kHostLoginLength);
    PswLab = new QLabel(QStringLiteral("Password"), this);
    PswEdit = NewNamedEdit(this, "PswEdit", kHostLoginLength);
    PswEdit->setEchoMode(QLineEdit::Password);
    UserNameLab = new QLabel(QStringLiteral("E-mail address"), this);
    UserNameEdit = NewNamedEdit(this, "UserNameEdit", kHostEmailLength);
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    reachability = new THostReachability(this);

    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("Host name"), nameEdit);
    top->addRow(QStringLiteral("Host type"), typeBox);
    auto* properties = new QGroupBox(QStringLiteral(" Properties "), this);
    auto* propertyLayout = new QVBoxLayout(properties);
    propertyLayout->addWidget(adrLab);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(adrEdit, 1);
    addressRow->addWidget(DirBtn);
    propertyLayout->addLayout(addressRow);
    auto* login = new QFormLayout;
    login->addRow(UserCodeLab, UserCodeEdit);
    login->addRow(PswLab, PswEdit);
    login->addRow(UserNameLab, UserNameEdit);
    propertyLayout->addLayout(login);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(properties);
    layout->addStretch();
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(460, 300);

    TReportHostRow row;
    // For an id of 0 or less nothing is read, and the edits show the defaults of TReportHostRow.
    if (id > 0) {
        ReadReportHost(connection_, id, &row);
    }
    nameEdit->setText(row.Name);
    adrEdit->setText(row.Address);
    UserNameEdit->setText(row.UserName);
    UserCodeEdit->setText(row.UserCode);
    PswEdit->setText(row.Password);
    // findData gives -1 for a code that is not in the list, which leaves no type selected.
    typeBox->setCurrentIndex(typeBox->findData(row.Type));

    connect(typeBox, &QComboBox::currentIndexChanged, this, &THostPropDlg::typeBoxChange);
    connect(DirBtn, &QPushButton::clicked, this, &THostPropDlg::DirBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &THostPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(reachability, &THostReachability::Finished, this, &THostPropDlg::ReachabilityFinished);
    // The type was set before its signal was connected, so the caption and the visible fields are
    // brought in line by this direct call.
    typeBoxChange();
}

int THostPropDlg::SelectedType() const {
    return typeBox->currentIndex() >= 0 ? typeBox->currentData().toInt() : -1;
}

void THostPropDlg::typeBoxChange() {
    // Without a selection -1 becomes 0, so the dialog is laid out as for code 0 and
    // ReportHostTypeInfo, whose result is used untested, gets no negative code.
    const int code = std::max(SelectedType(), 0);
    adrLab->setText(QLatin1String(ReportHostTypeInfo(code)->AddressCaption));
    DirBtn->setEnabled(code == htFolder);
    const bool login = code != htFolder && code != htTcp;
    // Hiding an edit does not clear it: its text is still there when the type is changed back, and
    // OkBtnClick reads it in either case.
    for (QWidget* control : {static_cast<QWidget*>(UserCodeLab), static_cast<QWidget*>(UserCodeEdit),
                             static_cast<QWidget*>(PswLab), static_cast<QWidget*>(PswEdit)}) {
        control->setVisible(login);
    }
    UserNameLab->setVisible(code == htSmtp);
    UserNameEdit->setVisible(code == htSmtp);
}

void THostPropDlg::DirBtnClick() {
    const QString current = adrEdit->text();
    // An empty path needs its own test, because QDir takes it for the current directory, which
    // would count as existing.
    const QString start = !current.isEmpty() && QDir(current).exists() ? current : QString();
    const QString chosen = Prompt().ExistingFolder(this, adrLab->text(), start);
    if (!chosen.isEmpty()) {
        adrEdit->setText(chosen);
    }
}

void THostPropDlg::OkBtnClick() {
    // The button is disabled during a test, but this slot is public and can also be called
    // directly.
    if (reachability->Running()) {
        return;
    }
    // What is saved once the test passes, whatever is typed meanwhile.
    pending_ = TReportHostRow();
    pending_.Id = hostId;
    pending_.Name = nameEdit->text();
    pending_.Type = SelectedType();
    pending_.Address = adrEdit->text();
    pending_.UserCode = UserCodeEdit->text();
    pending_.Password = PswEdit->text();
    pending_.UserName = UserNameEdit->text();
    const TFailedCheck failure = CheckReportHostEntry(pending_);
    ShowFailedCheck(this, failure);
    if (failure.Failed()) {
        return;
    }
    OkBtn->setEnabled(false);
    reachability->Start(pending_.Type, pending_.Address);
}

void THostPropDlg::done(int result) {
    // Both accept and reject end here. A stopped test emits no Finished, so ReachabilityFinished
    // will not enable OK again; that has to happen here in case the dialog is shown once more.
    reachability->Stop();
    OkBtn->setEnabled(true);
    QDialog::done(result);
}

void THostPropDlg::ReachabilityFinished(bool reached, const QString& message) {
    OkBtn->setEnabled(true);
    if (reached) {
        Save();
    } else {
        // The message is empty for a missing folder, where the mark on the address is the only
        // sign of the failure.
        if (!message.isEmpty()) {
            Prompt().ShowError(this, message);
        }
        ShowFailedCheck(this, {QString(), QStringLiteral("adrEdit")});
    }
    // Sent after Save, so the dialog may already be closed. True tells that the host was reached,
    // not that the row was written.
    emit ReachabilityTested(reached);
}

void THostPropDlg::Save() {
    try {
        // `hostId` changes only when the call returns. If saving a new host fails, it stays at 0
        // or less and the next OK tries an insert again.
        hostId = SaveReportHost(connection_, pending_);
    } catch (const std::exception& failure) {
        Prompt().ShowError(this, QString::fromUtf8(failure.what()));
        return;
    }
    accept();
}
