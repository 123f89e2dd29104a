#pragma once

#include <QDialog>

#include "desktop/tagconfig/parameters/parameter_editor.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVardelDatabase;

// "Parameter/Unit properties": creates (parameterId 0 or less) or edits one parameter
// with its display units. The grid's first row is the registration unit; the focused
// row is the display unit. OK saves and closes; the caller re-reads its list.
class TParmPropDlg : public QDialog {
    Q_OBJECT
public:
    TParmPropDlg(QWidget* owner, TVardelDatabase* connection, int parameterId);

    QLineEdit* idEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* codeEdit = nullptr;
    QLineEdit* descEdit = nullptr;
    QLineEdit* UnitEdit = nullptr;
    QLineEdit* DispUnitEdit = nullptr;
    QTreeWidget* UnitGrid = nullptr;
    QPushButton* AddInputBtn = nullptr;
    QPushButton* DelInputBtn = nullptr;
    QPushButton* upBtn = nullptr;
    QPushButton* downBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void AddInputBtnClick();
    void DelInputBtnClick();
    void upBtnClick();
    void downBtnClick();
    void OkBtnClick();

private:
    void AddUnitRow(const TParameterUnit& unit);
    void UnitGridChange();
    void UnitEditChange();
    void UnitCellChanged(QTreeWidgetItem* item, int column);
    int FocusedRow() const;
    void FocusRow(int row);
    // The record from the edits and the grid; false with the message when a factor or
    // offset is not a number.
    bool ReadRecord(TParameterRecord& record, QString* error) const;

    TParameterEditor editor_;
    int parameterId_;
};
