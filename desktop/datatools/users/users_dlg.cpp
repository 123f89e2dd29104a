/*
 * Shows the users in a grid and lets them be added, changed and deleted. Each grid row carries its
 * user id, and the buttons act on the id of the focused row rather than on its position.
 * FillUserGrid reads the whole list again after each accepted edit or deletion, so the grid holds
 * no state of its own beyond the focus. Editing is done by TUserPropDlg, which gets the same
 * connection and location tree.
 */
#include "desktop/datatools/users/users_dlg.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/datatools/users/user_list.h"
#include "desktop/datatools/users/user_prop_dlg.h"
#include "desktop/mainwindow/shell/desktop_session.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"

namespace {

enum TUserGridColumn { kUserNameColumn, kUserAdminColumn, kUserFullNameColumn };

}  // namespace

TUsersDlg::TUsersDlg(QWidget* owner, TVardelDatabase* connection, QTreeWidget* locationTree)
    : QDialog(owner), connection_(connection), locationTree_(locationTree) {
    setWindowTitle(QStringLiteral("Users"));
    setObjectName(QStringLiteral("UsersDlg"));
    userGrid = new QTreeWidget(this);
    userGrid->setObjectName(QStringLiteral("userGrid"));
    userGrid->setRootIsDecorated(false);
    userGrid->setHeaderLabels({QStringLiteral("User Name"), QStringLiteral("Administrator"), QStringLiteral("Full Name")});
    AddBtn = NewNamedButton(this, "AddBtn", QStringLiteral("Add"));
    ChangeBtn = NewNamedButton(this, "ChangeBtn", QStringLiteral("Change"));
    DelBtn = NewNamedButton(this, "DelBtn", QStringLiteral("Delete"));
    CloseBtn = NewNamedButton(this, "CloseBtn", QStringLiteral("&Close"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {AddBtn, ChangeBtn, DelBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(userGrid, 1);
    layout->addLayout(buttons);
    resize(480, 360);

    connect(AddBtn, &QPushButton::clicked, this, &TUsersDlg::AddBtnClick);
    connect(ChangeBtn, &QPushButton::clicked, this, &TUsersDlg::ChangeBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TUsersDlg::DelBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(userGrid, &QTreeWidget::currentItemChanged, this, &TUsersDlg::UpdateButtons);
    connect(userGrid, &QTreeWidget::itemDoubleClicked, this, &TUsersDlg::ChangeBtnClick);
    FillUserGrid();
}

void TUsersDlg::FillUserGrid() {
    // Clearing the grid loses the current row, so its id is read first.
    const int focused = FocusedRowId(userGrid);
    userGrid->clear();
    for (const TUserListRow& row : ListUsers(connection_)) {
        auto* item = new QTreeWidgetItem(userGrid);
        item->setData(kUserNameColumn, Qt::UserRole, row.userId);
        item->setText(kUserNameColumn, row.userName);
        item->setCheckState(kUserAdminColumn, row.administrator ? Qt::Checked : Qt::Unchecked);
        // Without this flag a click can't flip the box: it only displays the stored value.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        item->setText(kUserFullNameColumn, row.fullName);
    }
    FocusRowWithId(userGrid, focused);
    // The old id may be gone, as after a deletion; the first row then takes the focus. An empty
    // list leaves no current row.
    if (!userGrid->currentItem() && userGrid->topLevelItemCount() > 0) {
        userGrid->setCurrentItem(userGrid->topLevelItem(0));
    }
    UpdateButtons();
}

void TUsersDlg::UpdateButtons() {
    const int focused = FocusedRowId(userGrid);
    AddBtn->setEnabled(true);
    ChangeBtn->setEnabled(focused > 0);
    DelBtn->setEnabled(focused != CurrentUserId());
}

void TUsersDlg::AddBtnClick() {
    // Id 0 stands for a user who does not exist yet.
    EditUser(0);
}

void TUsersDlg::ChangeBtnClick() {
    if (userGrid->currentItem()) {
        EditUser(FocusedRowId(userGrid));
    }
}

void TUsersDlg::EditUser(int userId) {
    TUserPropDlg editor(this, connection_, locationTree_, userId);
    if (DialogRunner().Exec(editor) == QDialog::Accepted) {
        FillUserGrid();
        // FillUserGrid has put the focus back on the old row. For a new user that is the wrong
        // one: with row 3 focused and a user added as 7, this moves the focus to 7.
        FocusRowWithId(userGrid, editor.UserId());
        UpdateButtons();
    }
}

void TUsersDlg::DelBtnClick() {
    const QTreeWidgetItem* row = userGrid->currentItem();
    const int userId = FocusedRowId(userGrid);
    // Checked here as well as in UpdateButtons, since this public method can be called without the
    // button.
    if (!row || userId <= 0 || userId == CurrentUserId()) {
        return;
    }
    if (!Prompt().Confirm(this, QStringLiteral("Do you really want to delete: ") + row->text(kUserNameColumn) +
                                    QStringLiteral(" ?"))) {
        return;
    }
    DeleteUser(connection_, userId);
    FillUserGrid();
}
