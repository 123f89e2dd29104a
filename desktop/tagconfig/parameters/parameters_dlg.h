#pragma once

#include <QDialog>

#include "desktop/tagconfig/parameters/parameter_list.h"

class QPushButton;
class QTreeWidget;
class TVardelDatabase;

// "Parameters/Units": lists the parameters and adds, changes, clones, deletes and
// cleans them up. With a parameter id (picking) the focused row's id is written back by
// "&Close" or a double click; without one (managing) a double click opens the editor.
class TParametersDlg : public QDialog {
    Q_OBJECT
public:
    TParametersDlg(QWidget* owner, TVardelDatabase* connection, int* parameterId);

    QTreeWidget* prmGrid = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* CloneBtn = nullptr;
    QPushButton* ChangeBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* CleanUpBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    void FillParameterGrid();
    void UpdateButtons();
    void AddBtnClick();
    void ChangeBtnClick();
    void CloneBtnClick();
    void DeleteBtnClick();
    void CleanUpBtnClick();
    void CloseBtnClick();
    void GridDoubleClick();

private:
    // The focused row's PARID; 0 without a focused row.
    int FocusedId() const;
    void FocusId(int parameterId);
    void EditParameter(int parameterId);

    TVardelDatabase* connection_;
    int* parameterId_;
    TParameterList list_;
};
