#pragma once

#include <QDialog>
#include <QTimer>

#include "datastore/common/date_time.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TCommandLineArguments;
class TVardelDatabase;

// The login dialog, and in its second mode the dialog that sets a new password for the
// user just identified. OK (Accepted) means: a user was identified, a password was
// stored, or the data source is to be changed (the connection is then closed).
class TloginDlg : public QDialog {
    Q_OBJECT
public:
    TloginDlg(QWidget* owner, TVardelDatabase* database, const TCommandLineArguments* commandLine, int* userId,
              int* userRole, bool changePasswordMode);

    QLabel* Edit1Label;
    QLineEdit* Edit1;
    QLabel* Edit2Label;
    QLineEdit* Edit2;
    QPushButton* OKBtn;
    QPushButton* ChangeBtn;
    QPushButton* connectionBtn;
    QTimer CheckTimer;

    // Runs once, shortly after the dialog is shown: labels, the remembered user and the
    // automatic login from the command line.
    void CheckTimerTimer();
    // The user id of the name and password typed (0: not identified); `expiry` gets the
    // account's expiry date when it has one.
    int CheckUser(TDateTime& expiry);
    void ChangePassword();
    void OKBtnClick();
    void ChangeBtnClick();
    void connectionBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // CheckUser with the messages of the buttons: "Invalid Password!", "Account expired!".
    bool IdentifyTypedUser();

    TVardelDatabase* database_;
    const TCommandLineArguments* commandLine_;
    int* userId_;
    int* userRole_;
    bool changePasswordMode_;
    bool setUpDone_ = false;
};
