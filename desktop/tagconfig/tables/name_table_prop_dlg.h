#pragma once

#include <QDialog>

#include "desktop/tagconfig/tables/name_table_editor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TVardelDatabase;

// "Name table": edits one name table in a grid of 64 rows whose columns follow the kind
// (Standard: ranges, Discrete: single values, Flags: one bit per row). OK checks every
// row, then saves in one transaction and closes only after the commit.
class TNameTablePropDlg : public QDialog {
    Q_OBJECT
public:
    TNameTablePropDlg(QWidget* owner, TVardelDatabase* connection, int tableId);

    QLineEdit* nameEdit = nullptr;
    QComboBox* TypeBox = nullptr;
    QTableWidget* NameList = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* ImportBtn = nullptr;
    QPushButton* ExportBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The table's id: 0 until a new table is saved.
    int TableId() const { return target_.id; }

    void OkBtnClick();
    void TypeBoxChange();
    void ImportBtnClick();
    void ExportBtnClick();

private:
    void SetRows(const QList<TNameTableCells>& rows);
    QList<TNameTableCells> Rows() const;
    // The type the grid's rows follow (the TypeBox position's).
    int GridType() const;
    // The grid's items; false after marking the refused cell (and showing its message).
    bool BuildItems(bool forExport, QList<TNameTableItem>* items);
    void MarkCell(int row, int column);

    TNameTableEditor editor_;
    TTableSaveTarget target_;
    // The type written: the loaded one (which may be one the list does not offer) until
    // the user picks a kind.
    int storedType_ = kStandardNameTable;
    QList<TNameItemExtras> extras_;
    QList<TNameTableItem> hiddenItems_;
};
