/*
 * Shows the tables of one kind and drives adding, changing, deleting and cloning them. Each row
 * carries its table id as item data, and the handlers take the focused row's id from there.
 * TTableList does the database work, and NewEditor() supplies the dialog that matches the kind.
 * After a change the list is read again from the database, and IsTableUsed() then sets the buttons
 * for the focused row. A derived constructor must call FormCreate(), since the base constructor
 * leaves the list empty.
 */
#include "desktop/tagconfig/tables/tables_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/tables/cnv_table_prop_dlg.h"
#include "desktop/tagconfig/tables/name_table_prop_dlg.h"

TTablesDlg::TTablesDlg(QWidget* owner, TVardelDatabase* connection, int* tableId, const TTableKind& kind,
                       const QString& caption, const QString& hint)
    : QDialog(owner), connection_(connection), tableId_(tableId), list_(kind, connection) {
    setWindowTitle(caption);
    tableGrid = new QTreeWidget(this);
    tableGrid->setObjectName(QStringLiteral("tableGrid"));
    tableGrid->setRootIsDecorated(false);
    tableGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableGrid->setHeaderLabels({QStringLiteral("Name")});
    Label1 = new QLabel(hint, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    AddBtn = NewNamedButton(this, "AddBtn", QStringLiteral("Add"));
    ChangeBtn = NewNamedButton(this, "ChangeBtn", QStringLiteral("Change"));
    DelBtn = NewNamedButton(this, "DelBtn", QStringLiteral("Delete"));
    CloneBtn = NewNamedButton(this, "CloneBtn", QStringLiteral("Clone"));
    CloseBtn = NewNamedButton(this, "CloseBtn", QStringLiteral("&Close"));
    // Enter presses Close, which when picking also takes the focused row.
    CloseBtn->setDefault(true);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {AddBtn, ChangeBtn, DelBtn, CloneBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* body = new QHBoxLayout;
    body->addWidget(tableGrid, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(body, 1);
    resize(420, 360);

    connect(AddBtn, &QPushButton::clicked, this, &TTablesDlg::AddBtnClick);
    connect(ChangeBtn, &QPushButton::clicked, this, &TTablesDlg::ChangeBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TTablesDlg::DelBtnClick);
    connect(CloneBtn, &QPushButton::clicked, this, &TTablesDlg::CloneBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TTablesDlg::CloseBtnClick);
    // The change of the current item covers moves by keyboard. The click is connected too because
    // clicking the row that is already current changes nothing, yet should check again whether the
    // table is in use.
    connect(tableGrid, &QTreeWidget::currentItemChanged, this, &TTablesDlg::IsTableUsed);
    connect(tableGrid, &QTreeWidget::itemClicked, this, &TTablesDlg::IsTableUsed);
    connect(tableGrid, &QTreeWidget::itemDoubleClicked, this, &TTablesDlg::tableGridDblClick);
}

void TTablesDlg::FormCreate() {
    FillList();
    // An id of 0 means that the caller has no table chosen yet, so there is no row to look for.
    if (tableId_ && *tableId_ != 0) {
        FocusRowWithId(tableGrid, *tableId_);
    }
    IsTableUsed();
}

// Rebuilding discards the items and the focus with them, so the buttons are set again at the end.
void TTablesDlg::FillList() {
    tableGrid->clear();
    for (const TTableListRow& row : list_.Load()) {
        auto* item = new QTreeWidgetItem(tableGrid, {row.name});
        item->setData(0, Qt::UserRole, row.id);
    }
    IsTableUsed();
}

int TTablesDlg::FocusedId() const {
    return FocusedRowId(tableGrid);
}

// Runs a query for the focused row, and only when its id is positive. Change and Clone stay
// possible for a table in use; only Delete is withheld.
void TTablesDlg::IsTableUsed() {
    const int id = FocusedId();
    CloneBtn->setEnabled(id > 0);
    ChangeBtn->setEnabled(id > 0);
    DelBtn->setEnabled(id > 0 && !list_.InUse(id));
}

// The editor has this dialog as its parent but is owned by the unique_ptr. It is destroyed on
// return and detaches itself from the parent, so it is not deleted twice. A cancelled editor
// leaves the list and its focus alone.
void TTablesDlg::EditTable(int tableId) {
    const std::unique_ptr<QDialog> editor = NewEditor(tableId);
    if (DialogRunner().Exec(*editor) == QDialog::Accepted) {
        FillList();
    }
}

void TTablesDlg::AddBtnClick() {
    EditTable(0);
}

void TTablesDlg::ChangeBtnClick() {
    if (tableGrid->currentItem()) {
        EditTable(FocusedId());
    }
}

// The current item is checked first, so that an empty focus never overwrites the caller's id.
void TTablesDlg::tableGridDblClick() {
    if (!tableGrid->currentItem()) {
        return;
    }
    if (tableId_) {
        *tableId_ = FocusedId();
        accept();
    } else {
        ChangeBtnClick();
    }
}

// Accepts in both modes. When picking with no row focused, the caller's id keeps its value.
void TTablesDlg::CloseBtnClick() {
    if (tableId_ && tableGrid->currentItem()) {
        *tableId_ = FocusedId();
    }
    accept();
}

void TTablesDlg::DelBtnClick() {
    const int id = FocusedId();
    // The id is tested before the question is built, because the text comes from the current item.
    if (id <= 0 || !Prompt().Confirm(this, QStringLiteral("Do you really want to delete: ") +
                                               tableGrid->currentItem()->text(0) + QStringLiteral(" ?"))) {
        return;
    }
    QString error;
    if (!list_.Delete(id, &error)) {
        Prompt().ShowError(this, error);
    }
    // Also runs after a failure, so the list shows what the database really holds.
    FillList();
}

void TTablesDlg::CloneBtnClick() {
    const int id = FocusedId();
    if (id <= 0) {
        return;
    }
    QString error;
    // The new id serves only to tell success from failure; the copy appears through the refill,
    // sorted by its "Clone of: " name.
    if (list_.Clone(id, &error) == 0) {
        Prompt().ShowError(this, error);
    }
    FillList();
}

TCnvTablesDlg::TCnvTablesDlg(QWidget* owner, TVardelDatabase* connection, int* tableId)
    : TTablesDlg(owner, connection, tableId, ConversionTableKind(),
                 QStringLiteral("Conversion tables/functions"),
                 QStringLiteral("Used by Data Collectors to convert from values in device units to values in "
                                "engineering units.")) {
    // Called here and not in the base constructor, where NewEditor() is still pure virtual.
    FormCreate();
}

std::unique_ptr<QDialog> TCnvTablesDlg::NewEditor(int tableId) {
    return std::make_unique<TCnvTablePropDlg>(this, connection_, tableId);
}

TNameTablesDlg::TNameTablesDlg(QWidget* owner, TVardelDatabase* connection, int* tableId)
    : TTablesDlg(owner, connection, tableId, NameTableKind(), QStringLiteral("Name tables"),
                 QStringLiteral("Used to represent values as texts (e.g. 0=Opened, 1=Closed).")) {
    FormCreate();
}

std::unique_ptr<QDialog> TNameTablesDlg::NewEditor(int tableId) {
    return std::make_unique<TNameTablePropDlg>(this, connection_, tableId);
}
