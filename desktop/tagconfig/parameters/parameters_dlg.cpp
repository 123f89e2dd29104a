/*
 * Shows the parameters in a grid and turns button clicks into calls on TParameterList or into the
 * editor dialog. Each grid row carries its PARID as user data in column 0, and the handlers work
 * from the focused row's id, with 0 standing for no focus. After a change the grid is filled again
 * from the database instead of being patched, which also drops the focus. The pointer given to the
 * constructor decides between picking and managing, and it must stay valid while the dialog is
 * open.
 */
#include "desktop/tagconfig/parameters/parameters_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"
#include "desktop/tagconfig/parameters/parm_prop_dlg.h"

TParametersDlg::TParametersDlg(QWidget* owner, TVardelDatabase* connection, int* parameterId)
    : QDialog(owner), connection_(connection), parameterId_(parameterId), list_(connection) {
    setWindowTitle(QStringLiteral("Parameters/Units"));
    prmGrid = new QTreeWidget(this);
    prmGrid->setObjectName(QStringLiteral("prmGrid"));
    prmGrid->setRootIsDecorated(false);
    prmGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    prmGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    prmGrid->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Registration unit"),
                              QStringLiteral("Display unit"), QStringLiteral("Description")});
    prmGrid->header()->setSectionResizeMode(QHeaderView::Stretch);
    AddBtn = NewNamedButton(this, "AddBtn", QStringLiteral("Add"));
    CloneBtn = NewNamedButton(this, "CloneBtn", QStringLiteral("Clone"));
    ChangeBtn = NewNamedButton(this, "ChangeBtn", QStringLiteral("Change"));
    DeleteBtn = NewNamedButton(this, "DeleteBtn", QStringLiteral("Delete"));
    CleanUpBtn = NewNamedButton(this, "CleanUpBtn", QStringLiteral("Clean up"));
    CloseBtn = NewNamedButton(this, "CloseBtn", QStringLiteral("&Close"));
    CloseBtn->setDefault(true);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {AddBtn, CloneBtn, ChangeBtn, DeleteBtn, CleanUpBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prmGrid, 1);
    layout->addLayout(buttons);
    resize(640, 400);

    connect(AddBtn, &QPushButton::clicked, this, &TParametersDlg::AddBtnClick);
    connect(CloneBtn, &QPushButton::clicked, this, &TParametersDlg::CloneBtnClick);
    connect(ChangeBtn, &QPushButton::clicked, this, &TParametersDlg::ChangeBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TParametersDlg::DeleteBtnClick);
    connect(CleanUpBtn, &QPushButton::clicked, this, &TParametersDlg::CleanUpBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TParametersDlg::CloseBtnClick);
    // Both signals are needed: the first follows keyboard moves and programmatic focus, the second
    // also asks again when the user clicks the row that already has the focus.
    connect(prmGrid, &QTreeWidget::currentItemChanged, this, &TParametersDlg::UpdateButtons);
    connect(prmGrid, &QTreeWidget::itemClicked, this, &TParametersDlg::UpdateButtons);
    connect(prmGrid, &QTreeWidget::itemDoubleClicked, this, &TParametersDlg::GridDoubleClick);

    FillParameterGrid();
    // Focusing searches the grid rows, so it has to come after the fill. A null pointer or an id
    // of 0 leaves the grid without a preset row.
    if (parameterId_ && *parameterId_ != 0) {
        FocusId(*parameterId_);
    }
    UpdateButtons();
}

void TParametersDlg::FillParameterGrid() {
    prmGrid->clear();
    QString error;
    for (const TParameterRow& row : list_.Load(&error)) {
        auto* item = new QTreeWidgetItem(prmGrid, {row.name, row.unit, row.displayUnit, row.description});
        // FocusedId and FocusId read the id back from this role, so the hidden value must stay in
        // column 0.
        item->setData(0, Qt::UserRole, row.id);
    }
    // The fill leaves no focused row, so the buttons are brought in line with that.
    UpdateButtons();
}

int TParametersDlg::FocusedId() const {
    QTreeWidgetItem* current = prmGrid->currentItem();
    return current ? current->data(0, Qt::UserRole).toInt() : 0;
}

// An id that is not in the grid leaves the focus as it was.
void TParametersDlg::FocusId(int parameterId) {
    for (int row = 0; row < prmGrid->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = prmGrid->topLevelItem(row);
        if (item->data(0, Qt::UserRole).toInt() == parameterId) {
            prmGrid->setCurrentItem(item);
            return;
        }
    }
}

// Each call runs a query through InUse, so Delete follows the tags as they are now. Without focus
// the id is 0, which disables Clone and Change; DeleteBtnClick tests for a missing focus itself.
void TParametersDlg::UpdateButtons() {
    const int id = FocusedId();
    CloneBtn->setEnabled(id > 0);
    ChangeBtn->setEnabled(id > 0);
    DeleteBtn->setEnabled(!list_.InUse(id));
}

void TParametersDlg::EditParameter(int parameterId) {
    TParmPropDlg editor(this, connection_, parameterId);
    // A cancelled editor has saved nothing, so the grid and its focus can stay.
    if (DialogRunner().Exec(editor) == QDialog::Accepted) {
        FillParameterGrid();
    }
}

void TParametersDlg::AddBtnClick() {
    EditParameter(0);
}

void TParametersDlg::ChangeBtnClick() {
    if (FocusedId() > 0) {
        EditParameter(FocusedId());
    }
}

void TParametersDlg::CloneBtnClick() {
    const int id = FocusedId();
    if (id <= 0) {
        return;
    }
    QString error;
    if (list_.Clone(id, &error) == 0) {
        Prompt().ShowMessage(this, error);
    }
    FillParameterGrid();
}

void TParametersDlg::DeleteBtnClick() {
    const int id = FocusedId();
    // The id test comes first and short-circuits: an id above 0 proves that there is a current
    // item, which the prompt text dereferences.
    if (id <= 0 || !Prompt().Confirm(this, QStringLiteral("Do you really want to delete: ") +
                                               prmGrid->currentItem()->text(0) + QStringLiteral(" ?"))) {
        return;
    }
    QString error;
    // False with an empty message means that a tag has come to use the parameter since the button
    // was enabled. That case shows no message, and the refilled grid still lists the parameter.
    if (!list_.Delete(id, &error) && !error.isEmpty()) {
        Prompt().ShowMessage(this, error);
    }
    FillParameterGrid();
}

void TParametersDlg::CleanUpBtnClick() {
    if (!Prompt().Confirm(this, QStringLiteral("Do you really want to delete all unused parameters?"))) {
        return;
    }
    QString error;
    if (!list_.CleanUp(&error)) {
        Prompt().ShowMessage(this, error);
    }
    FillParameterGrid();
}

void TParametersDlg::CloseBtnClick() {
    // When managing there is no pointer to write to. When picking without a focused row, the
    // caller's id keeps its old value although the dialog is accepted.
    if (parameterId_ && prmGrid->currentItem()) {
        *parameterId_ = FocusedId();
    }
    accept();
}

// Both branches reuse a button's handler, so a double click passes the same focus checks as the
// button.
void TParametersDlg::GridDoubleClick() {
    if (parameterId_) {
        CloseBtnClick();
    } else {
        ChangeBtnClick();
    }
}
