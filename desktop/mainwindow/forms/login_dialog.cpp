/*
 * Identifies a user by name and password, or, in its second mode, stores a new password for a user
 * already identified. The results go through the caller's userId and userRole pointers, which must
 * outlive the dialog. Showing it starts a short timer that sets up the fields for the mode and
 * tries the login given on the command line. The buttons then lead through IdentifyTypedUser to
 * CheckUser, and accept() is called only once that succeeded. The change of password runs as a
 * second instance of the same class on the same pointers.
 */
#include "desktop/mainwindow/forms/login_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "datastore/sql/connection.h"
#include "desktop/mainwindow/login/user_login.h"
#include "desktop/mainwindow/shell/desktop_session.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/command_line_arguments.h"

TloginDlg::TloginDlg(QWidget* owner, TVardelDatabase* database, const TCommandLineArguments* commandLine,
                     int* userId, int* userRole, bool changePasswordMode)
    : QDialog(owner),
      database_(database),
      commandLine_(commandLine),
      userId_(userId),
      userRole_(userRole),
      changePasswordMode_(changePasswordMode) {
    setObjectName(QStringLiteral("loginDlg"));
    setWindowTitle(QStringLiteral("Login"));
    Edit1Label = new QLabel(QStringLiteral("User Name:"), this);
    Edit1 = new QLineEdit(this);
    Edit2Label = new QLabel(QStringLiteral("Password :"), this);
    Edit2 = new QLineEdit(this);
    Edit2->setEchoMode(QLineEdit::Password);
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    ChangeBtn = new QPushButton(QStringLiteral("Change "), this);
    // Both extra buttons start hidden; CheckTimerTimer shows them in login mode only, so the
    // password mode never offers them.
    ChangeBtn->hide();
    connectionBtn = new QPushButton(QStringLiteral("Change Data Source"), this);
    connectionBtn->hide();
    const struct {
        QWidget* widget;
        const char* name;
    } names[] = {{Edit1Label, "Edit1Label"}, {Edit1, "Edit1"},       {Edit2Label, "Edit2Label"},
                 {Edit2, "Edit2"},           {OKBtn, "OKBtn"},       {ChangeBtn, "ChangeBtn"},
                 {connectionBtn, "connectionBtn"}};
    for (const auto& n : names) {
        n.widget->setObjectName(QLatin1String(n.name));
    }

    auto* fields = new QGridLayout;
    fields->addWidget(Edit1Label, 0, 0);
    fields->addWidget(Edit1, 0, 1);
    fields->addWidget(Edit2Label, 1, 0);
    fields->addWidget(Edit2, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(connectionBtn);
    buttons->addStretch();
    buttons->addWidget(ChangeBtn);
    buttons->addWidget(OKBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(bevel);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    CheckTimer.setInterval(10);
    CheckTimer.setSingleShot(true);
    connect(&CheckTimer, &QTimer::timeout, this, &TloginDlg::CheckTimerTimer);
    connect(OKBtn, &QPushButton::clicked, this, &TloginDlg::OKBtnClick);
    connect(ChangeBtn, &QPushButton::clicked, this, &TloginDlg::ChangeBtnClick);
    connect(connectionBtn, &QPushButton::clicked, this, &TloginDlg::connectionBtnClick);
}

void TloginDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets another show event; the flag keeps that from
    // refilling the fields and repeating the automatic login.
    if (!setUpDone_) {
        setUpDone_ = true;
        CheckTimer.start();
    }
}

void TloginDlg::CheckTimerTimer() {
    // Matters when the method is called directly while the timer is still pending: the set-up then
    // doesn't run a second time.
    CheckTimer.stop();
    if (changePasswordMode_) {
        setWindowTitle(QStringLiteral("Change Password"));
        // In this mode the first field holds the new password, so it is masked like the second.
        // Returning here also skips the command line login.
        Edit1->setEchoMode(QLineEdit::Password);
        Edit1Label->setText(QStringLiteral("New password"));
        Edit2Label->setText(QStringLiteral("Confirm password"));
        return;
    }
    setWindowTitle(QStringLiteral("Login to ") + ApplicationTitle());
    Edit1Label->setText(QStringLiteral("User"));
    Edit2Label->setText(QStringLiteral("Password"));
    connectionBtn->show();
    ChangeBtn->show();
    const QString remembered = ReadApplicationUser();
    if (!remembered.isEmpty()) {
        Edit1->setText(remembered);
    }
    if (!commandLine_ || commandLine_->user.isEmpty()) {
        if (Edit1->text().isEmpty()) {
            Edit1->setText(QStringLiteral("Administrator"));
        }
        return;
    }
    // The command line wins over the remembered name: with "operator" remembered and USER=guest
    // given, the field shows "guest".
    Edit1->setText(commandLine_->user);
    Edit2->setText(commandLine_->password);
    TDateTime expiry = 0;
    if (CheckUser(expiry) <= 0) {
        return;  // fields stay filled for a retry by hand
    }
    // An expiry of 0 means that the account has none. An expired account leaves the dialog open
    // with the fields filled.
    if (expiry > 0 && Now() > expiry) {
        Prompt().ShowMessage(this, QStringLiteral("Account expired!"));
        return;
    }
    accept();
}

// Writes the id and role to the caller's variables before expiry is looked at, so only an accepted
// dialog makes them count. `expiry` is written only for roles other than 1 and is otherwise left
// alone, so callers must set it to 0 first.
int TloginDlg::CheckUser(TDateTime& expiry) {
    *userId_ = 0;
    // The leading :: picks the free function; the plain name would find this method.
    const TUserIdentity identity = ::CheckUser(database_, Edit1->text(), Edit2->text());
    if (identity.userId > 0) {
        *userId_ = identity.userId;
        *userRole_ = identity.userRole;
        if (identity.userRole != 1) {
            expiry = identity.expiry;
        }
    }
    if (!identity.error.isEmpty()) {
        Prompt().ShowMessage(this, identity.error);
    }
    return *userId_;
}

// Needs *userId_ and *userRole_ from an earlier identification. The label texts are passed so that
// a message can name the fields as the user sees them. Either kind of error keeps the dialog open
// for another try.
void TloginDlg::ChangePassword() {
    const QString problem =
        NewPasswordError(Edit1->text(), Edit2->text(), *userRole_, Edit1Label->text(), Edit2Label->text());
    if (!problem.isEmpty()) {
        Prompt().ShowMessage(this, problem);
        return;
    }
    const QString error = StorePassword(database_, *userId_, Edit1->text());
    if (!error.isEmpty()) {
        Prompt().ShowMessage(this, error);
        return;
    }
    accept();
}

bool TloginDlg::IdentifyTypedUser() {
    TDateTime expiry = 0;
    if (CheckUser(expiry) <= 0) {
        Prompt().ShowMessage(this, QStringLiteral("Invalid Password!"));
        return false;
    }
    if (expiry > 0 && Now() > expiry) {
        Prompt().ShowMessage(this, QStringLiteral("Account expired!"));
        return false;
    }
    return true;
}

void TloginDlg::OKBtnClick() {
    if (changePasswordMode_) {
        ChangePassword();
        return;
    }
    if (!IdentifyTypedUser()) {
        return;
    }
    // The name is remembered only after a login with OK; the automatic login and the password
    // change leave the remembered one as it was.
    WriteApplicationUser(Edit1->text());
    accept();
}

void TloginDlg::ChangeBtnClick() {
    if (changePasswordMode_) {
        return;
    }
    if (!IdentifyTypedUser()) {
        return;
    }
    hide();
    {
        // Owned by the parent window, as this dialog is hidden by now. The `true` selects the
        // password mode, and the block destroys the second dialog before this one closes.
        TloginDlg change(parentWidget(), database_, commandLine_, userId_, userRole_, true);
        DialogRunner().Exec(change);
    }
    // The user is identified whatever the second dialog did.
    accept();
}

void TloginDlg::connectionBtnClick() {
    // The closed connection is what tells the caller this Accepted from a login; no user is
    // checked here.
    database_->Close();
    accept();
}
