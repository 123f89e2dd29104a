#pragma once

#include <QDialog>

#include "desktop/datatools/users/user_record.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TVardelDatabase;

// "User properties": edits a new (user id 0) or an existing user. OK saves and closes;
// a save that the checks or the database refuse keeps the dialog open.
class TUserPropDlg : public QDialog {
    Q_OBJECT
public:
    TUserPropDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree, int userId);

    QLineEdit* idEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* pswEdit = nullptr;
    QLineEdit* verifyEdit = nullptr;
    QCheckBox* ExpDateBox = nullptr;
    QLabel* ExpDateLabel = nullptr;
    QDateEdit* ExpDatePicker = nullptr;
    QLineEdit* fullNameEdit = nullptr;
    QCheckBox* adminBox = nullptr;
    QComboBox* profileBox = nullptr;
    QLineEdit* phoneEdit = nullptr;
    QLineEdit* eMailEdit = nullptr;
    QLineEdit* locEdit = nullptr;
    QPushButton* LocBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The edited user's id: 0 for a new one until it is saved.
    int UserId() const { return userId_; }
    int RootLocationId() const { return rootLocationId_; }

    void OkBtnClick();
    void LocBtnClick();
    void adminBoxClick();
    void ExpDateBoxClick();

private:
    void BuildControls();
    void FormCreate();
    TUserRecord RecordFromEdits() const;

    TVardelDatabase* connection_;
    TUserEditor editor_;
    QTreeWidget* locationTree_;
    int userId_;
    int rootLocationId_ = 2;
};
