#pragma once

#include <QDialog>

class QPushButton;
class QTableWidget;
class TVardelDatabase;

// "Granted Users": each user's access right on one location. OK replaces the location's
// rights (all or nothing) and closes; a failure is shown first.
class TLocUsersDlg : public QDialog {
    Q_OBJECT
public:
    TLocUsersDlg(QWidget* owner, TVardelDatabase* connection, int locationId);

    enum TColumn { kAccessRightColumn, kUserNameColumn, kFullNameColumn };
    // The row's data (Qt::UserRole of the right's cell) is the USERID.
    QTableWidget* userGrid = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void LoadUsers();
    void OkBtnClick();

private:
    TVardelDatabase* connection_;
    int locationId_;
};
