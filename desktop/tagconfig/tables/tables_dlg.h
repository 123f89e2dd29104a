#pragma once

#include <QDialog>
#include <memory>

#include "desktop/tagconfig/tables/table_list.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class TVardelDatabase;

// The list of the conversion tables or of the name tables, one build for both. With a
// table id (picking, from the tag dialog) the focused row's id is written back only by
// "&Close" or a double click, so the window's close box leaves the caller's id as it
// was; without one (managing, from the Edit menu) a double click opens the editor.
class TTablesDlg : public QDialog {
    Q_OBJECT
public:
    QTreeWidget* tableGrid = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* ChangeBtn = nullptr;
    QPushButton* DelBtn = nullptr;
    QPushButton* CloneBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    void FillList();
    void IsTableUsed();
    void EditTable(int tableId);
    void tableGridDblClick();
    void AddBtnClick();
    void ChangeBtnClick();
    void DelBtnClick();
    void CloneBtnClick();
    void CloseBtnClick();

protected:
    TTablesDlg(QWidget* owner, TVardelDatabase* connection, int* tableId, const TTableKind& kind,
               const QString& caption, const QString& hint);
    // The table's editor, not yet shown; id 0 for a new table.
    virtual std::unique_ptr<QDialog> NewEditor(int tableId) = 0;
    // Fills the list and focuses the caller's table; run by the constructor of the
    // class that knows the editor.
    void FormCreate();

    TVardelDatabase* connection_;

private:
    int FocusedId() const;

    int* tableId_;
    TTableList list_;
};

// "Conversion tables/functions".
class TCnvTablesDlg : public TTablesDlg {
    Q_OBJECT
public:
    TCnvTablesDlg(QWidget* owner, TVardelDatabase* connection, int* tableId);

protected:
    std::unique_ptr<QDialog> NewEditor(int tableId) override;
};

// "Name tables".
class TNameTablesDlg : public TTablesDlg {
    Q_OBJECT
public:
    TNameTablesDlg(QWidget* owner, TVardelDatabase* connection, int* tableId);

protected:
    std::unique_ptr<QDialog> NewEditor(int tableId) override;
};
