#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;
class TVardelDatabase;

// "Report Hosts": without `hostId` the user adds, changes and deletes report hosts;
// with it (pick mode) the given host has the focus and "&Close" or a double click
// writes the focused host's id back.
class TReportHostsDlg : public QDialog {
    Q_OBJECT
public:
    TReportHostsDlg(QWidget* owner, TVardelDatabase* connection, int* hostId);

    QTreeWidget* hostGrid = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* DelBtn = nullptr;
    QPushButton* ChangeBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    void hostGridClick();
    void hostGridDblClick();
    void AddBtnClick();
    void ChangeBtnClick();
    void DelBtnClick();
    void CloseBtnClick();

private:
    void FillGrid();
    // The focused row's host id; 0 without one.
    int FocusedId() const;
    void EditHost(int id);

    TVardelDatabase* connection_;
    int* hostId_;
};
