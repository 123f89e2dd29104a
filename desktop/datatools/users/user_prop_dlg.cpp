/*
 * Shows one user's data in a form, keeps the dependent controls in step and hands the result to
 * TUserEditor for checking and saving. The constructor builds the controls and then fills them
 * from the loaded record, so the two steps cannot be swapped. On OK the edits are gathered into a
 * fresh record, checked and saved, and the dialog closes when both succeed. The root location has
 * no editable text: its id lives in rootLocationId_, and locEdit merely shows the name that
 * belongs to it.
 */
#include "desktop/datatools/users/user_prop_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/desktop_session.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"

namespace {

// User names are shown and stored in upper case.
class TUpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit takes over the changed `input`, so typing "anna" shows "ANNA". Any text counts as
    // acceptable, the empty one too; an empty name is refused later by TUserEditor::Check.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

QLineEdit* NewPasswordEdit(QWidget* parent, const char* name) {
    QLineEdit* edit = NewNamedEdit(parent, name, kUserPasswordBytes);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

TUserPropDlg::TUserPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int userId)
    : QDialog(owner), connection_(connection), editor_(connection), locationTree_(locationTree), userId_(userId) {
    setWindowTitle(QStringLiteral("User properties"));
    setObjectName(QStringLiteral("UserPropDlg"));
    BuildControls();
    FormCreate();
}

void TUserPropDlg::BuildControls() {
    idEdit = NewNamedEdit(this, "idEdit", 10);
    idEdit->setEnabled(false);
    nameEdit = NewNamedEdit(this, "nameEdit", kUserNameLength);
    nameEdit->setValidator(new TUpperCaseValidator(nameEdit));
    pswEdit = NewPasswordEdit(this, "pswEdit");
    verifyEdit = NewPasswordEdit(this, "verifyEdit");
    ExpDateBox = new QCheckBox(QStringLiteral("Account expires"), this);
    ExpDateBox->setObjectName(QStringLiteral("ExpDateBox"));
    ExpDateLabel = new QLabel(QStringLiteral("Expiration date"), this);
    ExpDatePicker = new QDateEdit(this);
    ExpDatePicker->setObjectName(QStringLiteral("ExpDatePicker"));
    ExpDatePicker->setCalendarPopup(true);
    fullNameEdit = NewNamedEdit(this, "fullNameEdit", kUserFullNameLength);
    adminBox = new QCheckBox(QStringLiteral(" Administrator"), this);
    adminBox->setObjectName(QStringLiteral("adminBox"));
    profileBox = new QComboBox(this);
    profileBox->setObjectName(QStringLiteral("profileBox"));
    // An editable box can show a stored profile that is missing from the folder listing;
    // setCurrentText on a fixed list would ignore such a name. NoInsert keeps typed names out of
    // the list, and currentText still returns them.
    profileBox->setEditable(true);
    profileBox->setInsertPolicy(QComboBox::NoInsert);
    profileBox->lineEdit()->setMaxLength(kUserProfileLength);
    phoneEdit = NewNamedEdit(this, "phoneEdit", kUserPhoneLength);
    eMailEdit = NewNamedEdit(this, "eMailEdit", kUserEMailLength);
    locEdit = NewNamedEdit(this, "locEdit", 254);
    locEdit->setReadOnly(true);
    LocBtn = NewNamedButton(this, "LocBtn", QStringLiteral("..."));
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("&OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("User ID"), idEdit);
    form->addRow(QStringLiteral("User name"), nameEdit);
    form->addRow(QStringLiteral("Password"), pswEdit);
    form->addRow(QStringLiteral("Verify Password"), verifyEdit);
    form->addRow(QString(), adminBox);
    form->addRow(QString(), ExpDateBox);
    form->addRow(ExpDateLabel, ExpDatePicker);
    form->addRow(QStringLiteral("Full name"), fullNameEdit);
    form->addRow(QStringLiteral("Phone"), phoneEdit);
    form->addRow(QStringLiteral("E-mail"), eMailEdit);
    form->addRow(QStringLiteral("Webserver profile"), profileBox);
    auto* location = new QHBoxLayout;
    location->addWidget(locEdit, 1);
    location->addWidget(LocBtn);
    form->addRow(QStringLiteral("Webserver root location"), location);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(420, 440);

    connect(OkBtn, &QPushButton::clicked, this, &TUserPropDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(LocBtn, &QPushButton::clicked, this, &TUserPropDlg::LocBtnClick);
    // `clicked` comes from the user's action and not from setChecked, so code that sets a box has
    // to call the matching handler itself, as FormCreate and adminBoxClick do.
    connect(adminBox, &QCheckBox::clicked, this, &TUserPropDlg::adminBoxClick);
    connect(ExpDateBox, &QCheckBox::clicked, this, &TUserPropDlg::ExpDateBoxClick);
}

void TUserPropDlg::FormCreate() {
    TUserRecord record;
    // A date one year ahead is preset, so ticking the box for an account without expiry starts
    // from a future day; a stored date replaces it below.
    ExpDatePicker->setDate(ToQDate(Today() + 365));
    // For a new user Load returns false and the edits stay empty, yet the record still supplies
    // its defaults below: root location 2 and an empty profile, shown as "(default)".
    if (editor_.Load(userId_, record)) {
        idEdit->setText(QString::number(userId_));
        nameEdit->setText(record.userName);
        pswEdit->setText(record.password);
        verifyEdit->setText(record.password);
        ExpDateBox->setChecked(record.expirationDate > 0);
        if (record.expirationDate > 0) {
            ExpDatePicker->setDate(ToQDate(record.expirationDate));
        }
        fullNameEdit->setText(record.fullName);
        adminBox->setChecked(record.administrator);
        phoneEdit->setText(record.phone);
        eMailEdit->setText(record.eMail);
    }
    rootLocationId_ = record.rootLocationId;
    locEdit->setText(editor_.LocationName(rootLocationId_));
    // Nobody takes their own administrator right away.
    adminBox->setEnabled(userId_ != CurrentUserId());
    // Both handlers run after the boxes are set, to bring the enabled and visible states in line.
    // An administrator stored with an expiration date thus opens with the expiry box cleared, and
    // OK then writes 0 as the date.
    adminBoxClick();
    ExpDateBoxClick();
    const QStringList profiles = WebProfileChoices(WebProfilesFolder());
    profileBox->addItems(profiles);
    // This has to follow addItems, which makes the first entry current in an empty box and would
    // overwrite the text.
    profileBox->setCurrentText(record.webProfile.isEmpty() ? kDefaultWebProfile : record.webProfile);
}

// An administrator gets no expiration date, so ticking this box clears and locks the other.
// Removing the tick unlocks it but does not bring the earlier expiry tick back.
void TUserPropDlg::adminBoxClick() {
    if (adminBox->isChecked() && ExpDateBox->isChecked()) {
        ExpDateBox->setChecked(false);
        ExpDateBoxClick();
    }
    ExpDateBox->setEnabled(!adminBox->isChecked());
}

void TUserPropDlg::ExpDateBoxClick() {
    ExpDateLabel->setVisible(ExpDateBox->isChecked());
    ExpDatePicker->setVisible(ExpDateBox->isChecked());
}

void TUserPropDlg::LocBtnClick() {
    int chosen = rootLocationId_;
    // The selector is given a copy to work on, so a cancelled choice leaves rootLocationId_ and
    // the shown name as they were.
    TLocationSelectorDlg selector(this, connection_, &chosen, locationTree_);
    if (DialogRunner().Exec(selector) == QDialog::Accepted && chosen != rootLocationId_) {
        rootLocationId_ = chosen;
        locEdit->setText(editor_.LocationName(chosen));
    }
}

TUserRecord TUserPropDlg::RecordFromEdits() const {
    TUserRecord record;
    record.userId = userId_;
    record.userName = nameEdit->text().toUpper();
    record.password = pswEdit->text();
    record.fullName = fullNameEdit->text();
    record.phone = phoneEdit->text();
    record.eMail = eMailEdit->text();
    record.webProfile = profileBox->currentText();
    record.administrator = adminBox->isChecked();
    // The picker holds a date even while hidden, so the box decides whether it counts.
    record.expirationDate = ExpDateBox->isChecked() ? FromQDate(ExpDatePicker->date()) : 0;
    record.rootLocationId = rootLocationId_;
    return record;
}

void TUserPropDlg::OkBtnClick() {
    TUserRecord record = RecordFromEdits();
    const TUserCheck check = editor_.Check(record, verifyEdit->text());
    ShowFailedCheck(this, check.failure);
    if (check.failure.Failed()) {
        // An empty name has a control to mark but no message, so no prompt appears for it.
        if (!check.message.isEmpty()) {
            Prompt().ShowMessage(this, check.message);
        }
        return;
    }
    QString error;
    if (!editor_.Save(record, &error)) {
        Prompt().ShowError(this, error);
        return;
    }
    // Save puts a new user's id into the record; copying it lets the caller read it from UserId()
    // after the dialog has closed.
    userId_ = record.userId;
    accept();
}
