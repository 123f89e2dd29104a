#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;
class TVardelDatabase;

// "Users": the list of users with buttons to add, change and delete them. The signed-in
// user's own row cannot be deleted.
class TUsersDlg : public QDialog {
    Q_OBJECT
public:
    TUsersDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree);

    QTreeWidget* userGrid = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* ChangeBtn = nullptr;
    QPushButton* DelBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    void FillUserGrid();
    void UpdateButtons();
    void AddBtnClick();
    void ChangeBtnClick();
    void DelBtnClick();
    void EditUser(int userId);

private:
    TVardelDatabase* connection_;
    QTreeWidget* locationTree_;
};
