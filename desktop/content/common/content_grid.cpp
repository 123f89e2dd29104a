/*
 * Runs a list of database rows for the selected location: fills it, keeps its order, and clones,
 * edits and deletes its rows. What differs between lists comes in through TContentKind and the
 * callbacks, so the SQL is put together from the kind's table and key names. A change of the
 * current row runs onFocusChanged at once, which is how the page learns what to show. Methods that
 * refill or rearrange the list therefore block the tree's signals, while FocusedOrFirst and
 * CloneFocused rely on them.
 */
#include "desktop/content/common/content_grid.h"

#include <QDialog>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QTreeWidget>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/record_clone.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/rights/user_rights.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/tags/row_order.h"

namespace {

// A failing statement throws EDatabaseError, which is left to the caller.
void Execute(TVardelDatabase* database, const QString& sql) {
    TADOQuery query(database);
    query.ParamCheck = false;
    query.SetSQL(sql);
    query.ExecSQL();
}

}  // namespace

TDeleteOutcome DeleteOrMoveContentRow(TVardelDatabase* database, const TContentKind& kind, int target, int id,
                                      QString& error) {
    const QString key = QString::number(id);
    try {
        // A move changes only locID. The key stays, so dependent rows and links from other rows
        // still fit, and no link check is needed.
        if (target > 0) {
            Execute(database, QStringLiteral("UPDATE %1 SET locID=%2 WHERE %3=%4")
                                  .arg(kind.table)
                                  .arg(target)
                                  .arg(kind.keyColumn, key));
            return TDeleteOutcome::Moved;
        }
        {
            TADOQuery linked(database);
            linked.ParamCheck = false;
            // Leaves out a row that links to itself. For id 7, a row 9 with LINKID 7 stops the
            // delete, but row 7 with LINKID 7 does not.
            linked.SetSQL(QStringLiteral("SELECT LINKID FROM %1 WHERE LINKID<>%2 AND LINKID=%3")
                              .arg(kind.table, kind.keyColumn, key));
            linked.Open();
            if (!linked.Eof()) {
                return TDeleteOutcome::StillLinked;
            }
        }
        // The row's own table comes last, so when deleting dependents fails the row is still there
        // and the delete can be repeated.
        for (const QString& table : kind.dependents + QStringList{kind.table}) {
            Execute(database, QStringLiteral("DELETE FROM %1 WHERE %2=%3").arg(table, kind.keyColumn, key));
        }
        return TDeleteOutcome::Deleted;
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return TDeleteOutcome::Failed;
    }
}

// Kept out of the template, so that the header can do with a forward declaration of the form.
void SetPageCommand(TVardelMainForm& form, const char* name, std::function<void()> handler) {
    form.SetCommandHandler(QLatin1String(name), std::move(handler));
}

TContentGrid::TContentGrid(TVardelMainForm& form, QTreeWidget* grid, TContentKind kind, QObject* owner)
    : QObject(owner), form_(form), grid_(grid), kind_(std::move(kind)) {
    grid_->setColumnCount(3);
    grid_->setHeaderLabels({kind_.idCaption, QStringLiteral("Name"), QStringLiteral("Description")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->installEventFilter(this);
    // Key events reach the tree itself but drag events its viewport, so both are watched.
    grid_->viewport()->installEventFilter(this);
    // The item shown below the list gets most of the page.
    if (auto* split = qobject_cast<QSplitter*>(grid_->parentWidget())) {
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 3);
        // The same 1 to 3 share as the stretch factors: a quarter for the list, three quarters for
        // the item.
        split->setSizes({150, 450});
    }
    connect(grid_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // onFocusChanged is assigned after construction, so it can still be empty here.
        if (now != before && onFocusChanged) {
            onFocusChanged();
        }
    });
}

void TContentGrid::Clear() {
    // Clearing drops the current row, which would otherwise run onFocusChanged in the middle of a
    // reload.
    const QSignalBlocker quiet(grid_);
    grid_->clear();
}

QTreeWidgetItem* TContentGrid::AddRow(int id, const QString& name, const QString& description) {
    auto* row = new QTreeWidgetItem(grid_, {QString::number(id), name, description});
    // Stored as a number, so IdOf does not depend on the text shown in the column.
    row->setData(0, Qt::UserRole, id);
    return row;
}

int TContentGrid::IdOf(const QTreeWidgetItem* row) {
    // 0 stands for "no row", and callers test for ids above 0.
    return row ? row->data(0, Qt::UserRole).toInt() : 0;
}

int TContentGrid::FocusedId() const {
    return IdOf(grid_->currentItem());
}

QString TContentGrid::FocusedName() const {
    return grid_->currentItem() ? grid_->currentItem()->text(1) : QString();
}

QString TContentGrid::FocusedDescription() const {
    return grid_->currentItem() ? grid_->currentItem()->text(2) : QString();
}

int TContentGrid::FocusedOrFirst() {
    if (grid_->currentItem()) {
        return FocusedId();
    }
    if (grid_->topLevelItemCount() > 0) {
        // The signal runs onFocusChanged before this call returns, so the row has been handled
        // when 0 is given back.
        grid_->setCurrentItem(grid_->topLevelItem(0));
    }
    return 0;
}

bool TContentGrid::SelectedInBin() const {
    for (const QTreeWidgetItem* node = form_.NavTree->currentItem(); node; node = node->parent()) {
        if (node->parent() && node->parent() == form_.deletedItemsNode) {
            return true;
        }
    }
    return false;
}

void TContentGrid::MoveFocused(bool up) {
    // In a list sorted by a column, the places on screen are not the stored order, so they must
    // not be written as such.
    if (grid_->header()->isSortIndicatorShown()) {
        return;
    }
    QTreeWidgetItem* moved = grid_->currentItem();
    const int index = grid_->indexOfTopLevelItem(moved);
    const int other = up ? index - 1 : index + 1;
    // Without a current row the index is -1, and moving down would give 0, which passes both range
    // checks; hence the test of `moved` itself. In a list of 4, moving index 3 down gives 4 and
    // stops.
    if (!moved || other < 0 || other >= grid_->topLevelItemCount()) {
        return;
    }
    {
        // Taking the row out makes another one current for a moment; unblocked, the page would
        // show that one and then the moved row again.
        const QSignalBlocker quiet(grid_);
        grid_->takeTopLevelItem(index);
        grid_->insertTopLevelItem(other, moved);
        grid_->setCurrentItem(moved);
    }
    QList<int> ids;
    for (int i = 0; i < grid_->topLevelItemCount(); ++i) {
        // The order is written for the whole list, from the rows as they now stand.
        ids << IdOf(grid_->topLevelItem(i));
    }
    QString error;
    if (!WriteRowOrder(form_.database.get(), kind_.table, kind_.keyColumn, ids, error)) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error);
    }
}

bool TContentGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && (event->type() == QEvent::KeyRelease || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl must be the only modifier, so Ctrl+Shift+Up still goes to the tree.
        const bool reorder =
            key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down);
        if (event->type() == QEvent::KeyRelease) {
            if (key->key() == Qt::Key_Delete) {
                // Run as a named command, so the rights checks in the page's handler apply to the
                // key too.
                form_.RunCommand(kind_.deleteCommand);
                return true;
            }
            if (reorder) {
                MoveFocused(key->key() == Qt::Key_Up);
            }
        }
        // The row moves on release; the focus must not move first.
        return reorder;
    }
    if (watched == grid_->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                                         event->type() == QEvent::Drop)) {
        // The cast fits all three types, since Qt's drag enter and drag move events derive from
        // QDropEvent.
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        // Stops the event here, before the tree's own drag handling could accept it.
        return true;
    }
    return false;
}

void TContentGrid::Load(const std::function<void(TADOQuery&, int)>& prepare, const QString& nameColumn,
                        const QString& descriptionColumn, const std::function<bool(TADOQuery&)>& listed) {
    // Cleared before the checks, so a missing or denied location shows an empty list and not the
    // rows of the former one.
    Clear();
    const int location = form_.SelectedLocationId();
    if (location <= 0 || form_.LocationRightOf(location) == kRightDenied) {
        return;
    }
    try {
        TADOQuery query(form_.database.get());
        prepare(query, location);
        // Filling must not report a focus change; the caller decides when a row is shown.
        const QSignalBlocker quiet(grid_);
        for (query.Open(); !query.Eof(); query.Next()) {
            if (listed(query)) {
                AddRow(query.FieldByName(kind_.keyColumn)->AsInteger(), query.FieldByName(nameColumn)->AsString(),
                       JoinLines(query.FieldByName(descriptionColumn)->AsString()));
            }
        }
    } catch (const EDatabaseError& error) {
        form_.ShowStatus(QStringLiteral("Exception : ") + error.Message());
    }
}

bool TContentGrid::DefinitionListed(TADOQuery& row) const {
    // The two columns are read only for users who cannot edit, but the query has to select both
    // for them.
    return form_.canEdit || (row.FieldByName(QStringLiteral("DISPLAYMODE"))->AsInteger() == 0 &&
                             form_.HasDisplayRight(row.FieldByName(QStringLiteral("DISPLAYRIGHT"))->AsInteger(), 15));
}

int TContentGrid::CloneFocused(const QString& excludedColumns, const std::function<void(int, int)>& copied) {
    const int source = FocusedId();
    if (source <= 0) {
        return 0;
    }
    TVardelDatabase* database = form_.database.get();
    const int copy = CloneRecord(database, kind_.table, kind_.keyColumn, source, 0, QString(), 0, excludedColumns);
    if (copy <= 0) {
        form_.ShowStatus(QStringLiteral("Exception : ") + database->LastError);
        return 0;
    }
    if (copied) {
        // Has to come before the new row is focused: the focus change shows the copy, which needs
        // what `copied` adds to it.
        copied(source, copy);
    }
    // The source is still the current row here, so FocusedName and FocusedDescription give its
    // texts; after the next line they would give the copy's.
    QTreeWidgetItem* row = AddRow(copy, QStringLiteral("Clone of: ") + FocusedName(), FocusedDescription());
    grid_->setCurrentItem(row);
    return copy;
}

void TContentGrid::FocusQuietly(int id) {
    for (int i = 0; i < grid_->topLevelItemCount(); ++i) {
        if (IdOf(grid_->topLevelItem(i)) == id) {
            // An id that is not listed never gets here, and the focus stays as it was.
            const QSignalBlocker quiet(grid_);
            grid_->setCurrentItem(grid_->topLevelItem(i));
        }
    }
}

bool TContentGrid::RunPropertiesDialog(const QString& dialogName, const QString& title, int& id, int locationId,
                                       bool flag) {
    if (locationId <= 0) {
        return false;
    }
    TDialogRequest request;
    request.navTree = form_.NavTree;
    // Points at the caller's variable, through which the dialog hands back the id of a newly saved
    // definition.
    request.objectId = &id;
    request.locationId = locationId;
    request.periodStart = form_.startOfPeriod;
    request.periodEnd = form_.endOfPeriod;
    request.groupBy = form_.groupBy;
    request.viewMode = form_.viewmode;
    request.locationPath = form_.locationPath;
    request.flag = flag;
    return form_.OpenDialog(dialogName, title, request) == QDialog::Accepted;
}

bool TContentGrid::DeleteRow(int target, int id, const QString& question, TDeleteOutcome& outcome) {
    if (!grid_->currentItem()) {
        return false;
    }
    // Moving a row asks nothing, since only target 0 removes it for good.
    if (target == 0 && !Prompt().Confirm(&form_, question + FocusedName())) {
        return false;
    }
    if (id <= 0) {
        id = FocusedId();
    }
    // Set beforehand, so a focused row without a usable id also ends with a defined outcome.
    outcome = TDeleteOutcome::Failed;
    if (id > 0) {
        QString error;
        outcome = DeleteOrMoveContentRow(form_.database.get(), kind_, target, id, error);
        if (outcome == TDeleteOutcome::Failed) {
            form_.ShowStatus(QStringLiteral("Exception : ") + error);
        }
    }
    return true;
}
