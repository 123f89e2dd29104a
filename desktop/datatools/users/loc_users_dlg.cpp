/*
 * Shows the users of one location with their access rights in a grid and saves the rights when the
 * dialog is confirmed. The constructor builds the grid and fills it through LoadUsers, which
 * stores each user's id in the access right cell. OkBtnClick reads ids and rights back from those
 * cells, so the grid itself holds the edited state between loading and saving.
 */
#include "desktop/datatools/users/loc_users_dlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "desktop/datatools/import/import_grid_delegates.h"
#include "desktop/datatools/users/location_rights.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/common/dialog_widgets.h"

namespace {

// Clears only the editable flag, so the cell can still be selected. The grid opens an editor on
// any edit trigger, and this is what keeps the two name columns out of it.
QTableWidgetItem* NewReadOnlyCell(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

}  // namespace

TLocUsersDlg::TLocUsersDlg(QWidget* owner, TVardelDatabase* connection, int locationId)
    : QDialog(owner), connection_(connection), locationId_(locationId) {
    setWindowTitle(QStringLiteral("Granted Users"));
    setObjectName(QStringLiteral("LocUsersDlg"));
    userGrid = new QTableWidget(0, 3, this);
    userGrid->setObjectName(QStringLiteral("userGrid"));
    userGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Access Right"), QStringLiteral("User Name"), QStringLiteral("Full Name")});
    userGrid->verticalHeader()->hide();
    userGrid->horizontalHeader()->setStretchLastSection(true);
    userGrid->setColumnWidth(kAccessRightColumn, 160);
    userGrid->setSortingEnabled(false);
    // The right is picked from the list of AccessRightChoices. The cell holds the chosen text, not
    // a code, so AccessRightFromText must understand each text offered here and each one that
    // AccessRightText produces.
    userGrid->setItemDelegateForColumn(
        kAccessRightColumn, new TImportListDelegate([] { return AccessRightChoices(); }, false, userGrid));
    userGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    OkBtn = NewNamedButton(this, "OkBtn", QStringLiteral("OK"));
    OkBtn->setDefault(true);
    CancelBtn = NewNamedButton(this, "CancelBtn", QStringLiteral("&Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(userGrid, 1);
    layout->addLayout(ClosingButtonRow({OkBtn, CancelBtn}));
    resize(480, 360);
    // OK goes through OkBtnClick, not straight to accept, so the dialog reports acceptance only
    // after the rights were saved.
    connect(OkBtn, &QPushButton::clicked, this, &TLocUsersDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    LoadUsers();
}

void TLocUsersDlg::LoadUsers() {
    // Drops the old rows and their items first, so a repeated call starts from an empty grid.
    userGrid->setRowCount(0);
    QList<TLocationUserRight> rows;
    QString error;
    const bool loaded = LoadLocationUsers(connection_, locationId_, rows, &error);
    userGrid->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        auto* right = new QTableWidgetItem(AccessRightText(rows[row].right));
        // The user id is not shown in a column; it travels with the access right cell, and saving
        // finds the user only through it.
        right->setData(Qt::UserRole, rows[row].userId);
        userGrid->setItem(row, kAccessRightColumn, right);
        userGrid->setItem(row, kUserNameColumn, NewReadOnlyCell(rows[row].userName));
        userGrid->setItem(row, kFullNameColumn, NewReadOnlyCell(rows[row].fullName));
    }
    // Reported after the grid is filled, so whatever rows were delivered are already in place when
    // the message appears.
    if (!loaded) {
        Prompt().ShowError(this, error);
    }
}

void TLocUsersDlg::OkBtnClick() {
    // Leaving the current cell commits a right still open in its list.
    userGrid->setCurrentIndex(QModelIndex());
    QList<TLocationUserRight> rows;
    for (int row = 0; row < userGrid->rowCount(); ++row) {
        const QTableWidgetItem* cell = userGrid->item(row, kAccessRightColumn);
        if (cell) {
            // Only the id and the right are passed on; the two names are read-only here and stay
            // empty in the saved rows.
            rows << TLocationUserRight{cell->data(Qt::UserRole).toInt(), AccessRightFromText(cell->text()), {}, {}};
        }
    }
    QString error;
    if (!SaveLocationUsers(connection_, locationId_, rows, &error)) {
        Prompt().ShowError(this, error);
        // A failed save closes the dialog as cancelled, so the rights chosen in the grid are gone
        // and the caller does not see an acceptance.
        reject();
        return;
    }
    accept();
}
