/*
 * Shows the locations as a tree in the main window and carries out the commands on them. Attach
 * connects the form's hooks and commands to one TLocationTree, which works on the database through
 * TLocationRepository. Moves and new locations reach the tree items only after the database
 * accepted them. The form holds the shared state: the current node, the root and bin nodes, and
 * the list of rights that loading fills and the lookups search. While loading_ is set, item
 * changes made by the code are not taken for a rename by the user.
 */
#include "desktop/mainwindow/tree/location_tree.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>

#include "datastore/common/location_right.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query_error.h"
#include "desktop/mainwindow/cleanup/cleanup_thread.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// The text a node had before in-place editing began.
constexpr int kSavedNameRole = Qt::UserRole + 1;

}  // namespace

TLocationTree::TLocationTree(TVardelMainForm& form) : QObject(&form), form_(form) {
    QTreeWidget* tree = form.NavTree;
    tree->setIndentation(19);
    // Mouse and drag events of an item view arrive at its viewport, not at the tree widget, so the
    // filter has to sit there.
    tree->viewport()->installEventFilter(this);
    // Qt sends itemChanged for changes made by code as well as by the user, and for data and flags
    // as well as text. loading_ keeps the former away from NavTreeEdited.
    connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
        if (!loading_) {
            NavTreeEdited(node);
        }
    });
}

TLocationTree::~TLocationTree() {
    StopCleanup();
}

void TLocationTree::Attach(TVardelMainForm& form) {
    // The form becomes the QObject parent and so owns the tree object; the hooks below hold plain
    // pointers to it.
    auto* tree = new TLocationTree(form);
    TMainFormHooks& hooks = form.hooks;
    hooks.LoadLocationTree = [tree](int inheritedRight) { tree->LoadLocationTree(0, nullptr, inheritedRight); };
    hooks.LocationIdByCode = [tree](const QString& code) { return tree->LocationIdByCode(code); };
    hooks.FindLocationNode = [tree](int id) { return tree->FindLocationNode(id); };
    hooks.LocationSelected = [tree] { tree->LocationSelected(); };
    hooks.StopCleanupThread = [tree] { tree->StopCleanup(); };
    const QList<QPair<const char*, void (TLocationTree::*)()>> commands = {
        {"LocOpenMenu", &TLocationTree::LocOpenPopMenuClick},  {"LocNewMenu", &TLocationTree::LocNewPopenuClick},
        {"LocRenameMenu", &TLocationTree::LocRenamePopMenuClick}, {"LocDelMenu", &TLocationTree::LocDelPopMenuClick},
        {"LocClearMenu", &TLocationTree::LocClearPopMenuClick},  {"LocCloneMenu", &TLocationTree::LocClonePopMenuClick},
        {"BackBtn", &TLocationTree::BackBtnClick}};
    for (const auto& [name, handler] : commands) {
        // `handler = handler` makes a real variable of the structured binding, which C++17 does
        // not allow a lambda to capture directly.
        form.SetCommandHandler(QLatin1String(name), [tree, handler = handler] { (tree->*handler)(); });
    }
}

// Made anew for each use. It holds nothing but the database pointer, so no state is lost between
// calls.
TLocationRepository TLocationTree::Repository() const {
    return TLocationRepository(form_.database.get());
}

QTreeWidgetItem* TLocationTree::AddNode(QTreeWidgetItem* parent, const QString& name, int id) {
    // The old value is put back at the end instead of false, because LoadLocationTree calls this
    // with loading_ already set and needs it to stay set.
    const bool wasLoading = loading_;
    loading_ = true;
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(form_.NavTree);
    node->setText(0, name);
    node->setData(0, Qt::UserRole, id);
    node->setIcon(0, form_.style()->standardIcon(id == kDeletedItems ? QStyle::SP_TrashIcon : QStyle::SP_DirIcon));
    Qt::ItemFlags flags = node->flags() | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (id != kDeletedItems) {
        flags |= Qt::ItemIsEditable;
    }
    node->setFlags(flags);
    loading_ = wasLoading;
    return node;
}

// Each call handles one level and returns how many locations it kept, which tells the level above
// whether a denied location still leads to a visible one. If A is denied but its child B is
// allowed, the call for A returns 1 and A stays. Rights are appended after those of the
// sub-locations, since the decision depends on that count.
int TLocationTree::LoadLocationTree(int parentId, QTreeWidgetItem* parentNode, int inheritedRight) {
    const bool wasLoading = loading_;
    loading_ = true;
    int kept = 0;
    try {
        TLocationRepository repository = Repository();
        // The whole tree: adds the root and the bin as top-level items. Nothing is cleared here,
        // so NavTree and locationRights should be empty before this call.
        if (parentId == 0) {
            const TLocationRow root = repository.Root();
            const int rootRight = form_.ReadLocationAccessRight(kRootLocation, inheritedRight);
            form_.rootLocationNode = AddNode(nullptr, root.name, kRootLocation);
            const int below = LoadLocationTree(kRootLocation, form_.rootLocationNode, rootRight);
            // Only the entry in locationRights depends on this test; the root node itself stays in
            // the tree even when its right is denied.
            if (below > 0 || form_.userRole == kRoleAdministrator || rootRight != kRightDenied) {
                form_.locationRights.append(new TLocationRight(root.name, root.code, kRootLocation, rootRight, 0));
            }
            form_.rootLocationNode->setExpanded(true);
            // Without edit permission there is no bin node. With it, everything in the bin starts
            // from the supervisor right rather than from the root's.
            if (form_.canEdit) {
                form_.deletedItemsNode = AddNode(nullptr, QStringLiteral("Deleted Items"), kDeletedItems);
                LoadLocationTree(kDeletedItems, form_.deletedItemsNode, kRightSupervisor);
                form_.locationRights.append(
                    new TLocationRight(QStringLiteral("Deleted Items"), QString(), kDeletedItems, kRightSupervisor, 0));
            }
            loading_ = wasLoading;
            return 0;
        }
        for (const TLocationRow& row : repository.Children(parentId)) {
            const int right = form_.ReadLocationAccessRight(row.id, inheritedRight);
            if (right == kRightExcluded) {
                continue;  // the whole subtree stays hidden
            }
            QTreeWidgetItem* node = AddNode(parentNode, row.name, row.id);
            // The node has to exist before this call, because the sub-locations are attached to
            // it; whether it may stay is known only afterwards.
            const int below = LoadLocationTree(row.id, node, right);
            if (below > 0 || form_.userRole == kRoleAdministrator || right != kRightDenied) {
                form_.locationRights.append(new TLocationRight(row.name, row.code, row.id, right, 0));
                ++kept;
            } else {
                delete node;  // a denied location shows only as the way to a visible one
            }
        }
    } catch (const EDatabaseError& error) {
        // An error ends only the level where it happened. The levels above get the count reached
        // so far and carry on.
        form_.ShowStatus(error.Message());
    }
    loading_ = wasLoading;
    return kept;
}

void TLocationTree::LocationSelected() {
    QTreeWidgetItem* selected = form_.NavTree->currentItem();
    QStringList path;
    for (QTreeWidgetItem* node = selected ? selected->parent() : nullptr; node; node = node->parent()) {
        path.prepend(node->text(0));
    }
    form_.locationPath = path.join(QLatin1Char('\\'));
    form_.currentLocationNode = selected;
    form_.TitleLabel->setText(selected ? selected->text(0) : QString());
    // The path, current node and title are set before the hooks run, so the hooks find the new
    // selection in the form. A hook may be unset, hence the tests.
    if (form_.hooks.LoadLocationTags) {
        form_.hooks.LoadLocationTags();
    }
    for (const auto& load : {form_.hooks.LoadCharts, form_.hooks.LoadReports}) {
        if (load) {
            load();
        }
    }
    if (form_.hooks.ContentPageChange) {
        form_.hooks.ContentPageChange();
    }
    form_.UpdateCommandStates();
}

// Climbs from the node to the top level. A null node gives false, and so does any node when no bin
// was loaded.
bool TLocationTree::InBin(const QTreeWidgetItem* node) const {
    for (; node; node = node->parent()) {
        if (node == form_.deletedItemsNode) {
            return true;
        }
    }
    return false;
}

void TLocationTree::LocOpenPopMenuClick() {
    if (form_.currentLocationNode) {
        form_.NavTree->setCurrentItem(form_.currentLocationNode);
        form_.NavTree->setFocus();
    }
}

void TLocationTree::BackBtnClick() {
    QTreeWidgetItem* selected = form_.NavTree->currentItem();
    // A top-level item has no parent, so the selection stays where it is.
    if (selected && selected->parent()) {
        form_.NavTree->setCurrentItem(selected->parent());
    }
}

void TLocationTree::LocRenamePopMenuClick() {
    QTreeWidgetItem* node = form_.currentLocationNode;
    if (!node || !form_.canEdit || TVardelMainForm::LocationIdOf(node) == kDeletedItems) {
        return;
    }
    // This change itself sends itemChanged and reaches NavTreeEdited, which ignores it because the
    // text still equals the saved name.
    node->setData(0, kSavedNameRole, node->text(0));
    form_.NavTree->editItem(node, 0);
}

// Called for each item change outside loading. It acts only when a name was saved and the text now
// differs: with Pump saved and Pump 2 typed, the database is updated, and if that fails the item
// shows Pump again.
void TLocationTree::NavTreeEdited(QTreeWidgetItem* node) {
    const QVariant saved = node->data(0, kSavedNameRole);
    const QString oldName = saved.isValid() ? saved.toString() : QString();
    const QString newName = node->text(0);
    // The saved name is left in place on this exit. The event caused by saving it arrives here
    // with equal texts, and clearing it then would lose the old name before the user has typed
    // anything.
    if (!saved.isValid() || newName == oldName) {
        return;
    }
    // Clearing the saved name is an item change too, so it is muted. It happens before the update,
    // so no outcome below leaves an outdated name behind.
    loading_ = true;
    node->setData(0, kSavedNameRole, QVariant());
    loading_ = false;
    // An empty name is never written; the old text simply comes back.
    if (newName.isEmpty()) {
        loading_ = true;
        node->setText(0, oldName);
        loading_ = false;
        return;
    }
    try {
        Repository().Rename(TVardelMainForm::LocationIdOf(node), newName);
        form_.TitleLabel->setText(newName);
    } catch (const EDatabaseError& error) {
        loading_ = true;
        node->setText(0, oldName);
        loading_ = false;
        form_.ShowStatus(error.Message());
    }
}

void TLocationTree::LocNewPopenuClick() {
    QTreeWidgetItem* parent = form_.currentLocationNode;
    if (!parent) {
        return;
    }
    // The text of the menu action serves as the first name of the new location.
    const QString name = form_.Action(QStringLiteral("LocNewPopMenu"))->text();
    int id = 0;
    try {
        id = Repository().Create(TVardelMainForm::LocationIdOf(parent), name);
    } catch (const EDatabaseError& error) {
        form_.ShowStatus(error.Message());
        return;
    }
    // The node is added only now because it carries the id given by the database.
    QTreeWidgetItem* node = AddNode(parent, name, id);
    parent->setExpanded(true);
    form_.NavTree->setCurrentItem(node);
    form_.NavTree->setFocus();
    // From here on it works like a rename: a different text is written by NavTreeEdited, while
    // leaving the text alone keeps the name already stored.
    node->setData(0, kSavedNameRole, name);
    form_.NavTree->editItem(node, 0);
}

void TLocationTree::MoveLocation(QTreeWidgetItem* target, QTreeWidgetItem* moved) {
    if (!target || !moved) {
        return;
    }
    try {
        Repository().Move(TVardelMainForm::LocationIdOf(moved), TVardelMainForm::LocationIdOf(target));
    } catch (const EDatabaseError& error) {
        form_.ShowStatus(error.Message());
        return;
    }
    // Taking the current item out of the tree makes Qt choose another one, so the selection is
    // noted here and restored after the move.
    const bool wasCurrent = form_.NavTree->currentItem() == moved;
    QTreeWidgetItem* oldParent = moved->parent();
    // Must come before addChild, which does nothing for an item that still has a parent.
    oldParent->removeChild(moved);
    target->addChild(moved);
    if (wasCurrent) {
        form_.NavTree->setCurrentItem(moved);
    }
}

bool TLocationTree::DeleteLocation(int locationId) {
    QString error;
    if (!Repository().Delete(locationId, &error)) {
        form_.ShowStatus(error);
        return false;
    }
    // The bin node stays and only its children go. For other locations the caller removes the
    // node. takeChildren empties the item first, so the list does not change while its nodes are
    // deleted.
    if (locationId == kDeletedItems && form_.deletedItemsNode) {
        qDeleteAll(form_.deletedItemsNode->takeChildren());
    }
    return true;
}

void TLocationTree::LocDelPopMenuClick() {
    QTreeWidgetItem* node = form_.currentLocationNode;
    if (!node) {
        return;
    }
    // Outside the bin the location only gets a new parent and keeps all its rows, so there is no
    // question to the user. Inside the bin the same command deletes for good.
    if (!InBin(node)) {
        MoveLocation(form_.deletedItemsNode, node);
        return;
    }
    if (!Prompt().Confirm(&form_, QStringLiteral("Do you really want to delete: ") + node->text(0) + QStringLiteral(" ?"))) {
        return;
    }
    if (DeleteLocation(TVardelMainForm::LocationIdOf(node))) {
        // Cleared before the node is deleted, so the form does not keep a pointer to a deleted
        // item.
        form_.currentLocationNode = nullptr;
        delete node;
        StartCleanup();
    }
}

void TLocationTree::LocClearPopMenuClick() {
    if (!Prompt().Confirm(&form_, QStringLiteral("Do you really want to empty 'Deleted items'?"))) {
        return;
    }
    DeleteLocation(kDeletedItems);
    // Runs even after a failed delete, because sub-locations deleted before the failure have
    // already left detached tags.
    StartCleanup();
    // The current node may have been one of those just deleted; this sets it again from the tree's
    // current item.
    LocationSelected();
}

void TLocationTree::LocClonePopMenuClick() {
    QTreeWidgetItem* node = form_.currentLocationNode;
    if (!node ||
        !Prompt().Confirm(&form_, QStringLiteral("Do you really want to clone: ") + node->text(0) + QStringLiteral(" ?"))) {
        return;
    }
    // A top-level item has no parent, so its clone goes below the root.
    QTreeWidgetItem* parent = node->parent() ? node->parent() : form_.rootLocationNode;
    QHash<int, QTreeWidgetItem*> copies;  // new id -> node
    TTagIdMap tagIds;
    QString error;
    const int topSource = TVardelMainForm::LocationIdOf(node);
    const QString topName = QStringLiteral("Clone of: ") + node->text(0);
    const auto created = [&](int sourceId, int newId, int parentId, const QString& name) {
        // The parent of the topmost copy is not itself a copy, so the lookup falls back to
        // `parent`. If 120 with child 121 becomes 130 and 131, node 130 goes below `parent`, and
        // 131 finds 130 in `copies`.
        QTreeWidgetItem* under = copies.value(parentId, parent);
        copies.insert(newId, AddNode(under, sourceId == topSource && copies.isEmpty() ? topName : name, newId));
    };
    TLocationRepository repository = Repository();
    if (repository.Clone(topSource, TVardelMainForm::LocationIdOf(parent), tagIds, &error, created) <= 0) {
        form_.ShowStatus(error);
    }
    // Also runs after a failed clone: the copies made so far stay, and tagIds holds their tags,
    // whose links to one another still have to be redirected.
    if (!repository.Relink(tagIds, &error)) {
        Prompt().ShowMessage(&form_, error);
    }
}

// The dragged location is taken to be the tree's current item. Ids below 101 are refused, so the
// root and the bin cannot be moved, but the bin is a valid target, which makes a drop there the
// same as deleting into it.
bool TLocationTree::CanDropLocation(const QTreeWidgetItem* target) const {
    const QTreeWidgetItem* dragged = form_.NavTree->currentItem();
    if (!form_.canEdit || !target || !dragged || TVardelMainForm::LocationIdOf(dragged) < kFirstUserLocation) {
        return false;
    }
    for (const QTreeWidgetItem* node = target; node; node = node->parent()) {
        if (node == dragged) {
            return false;  // onto itself or one of its descendants
        }
    }
    return true;
}

void TLocationTree::DropLocation(QTreeWidgetItem* target) {
    if (CanDropLocation(target)) {
        MoveLocation(target, form_.NavTree->currentItem());
    }
    form_.UpdateCommandStates();
}

// Returning true keeps an event from the tree widget. That is done for drags and drops, so Qt does
// not rearrange items by itself; other events go on to the widget.
bool TLocationTree::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* tree = form_.NavTree;
    if (watched != tree->viewport()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The enter and move events both derive from QDropEvent, so one cast serves both.
            // Their position is relative to the viewport, as itemAt expects.
            auto* drag = static_cast<QDropEvent*>(event);
            QTreeWidgetItem* target = tree->itemAt(drag->position().toPoint());
            const bool fromTree = drag->source() == tree;
            // A drag from the tree moves a location and is tested here; for other sources the
            // CanDropRow hook decides, and without a hook the drag is refused.
            const bool ok = fromTree ? CanDropLocation(target)
                                     : form_.canEdit && target && form_.hooks.CanDropRow && form_.hooks.CanDropRow(drag->source());
            if (ok) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QTreeWidgetItem* target = tree->itemAt(drop->position().toPoint());
            if (drop->source() == tree) {
                DropLocation(target);
            } else if (form_.canEdit && target && form_.hooks.DropRow) {
                form_.hooks.DropRow(drop->source(), TVardelMainForm::LocationIdOf(target));
                form_.UpdateCommandStates();
            }
            // Reports that nothing was moved. After a move action the source view would remove the
            // dragged rows itself, although the handlers above have already done the work.
            drop->setDropAction(Qt::IgnoreAction);
            drop->accept();
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) {
                // A right click selects the location under the pointer, so that menu commands
                // apply to it. On empty space the selection stays.
                if (QTreeWidgetItem* node = tree->itemAt(mouse->position().toPoint())) {
                    form_.currentLocationNode = node;
                    tree->setCurrentItem(node);
                }
            }
            return false;
        }
        default:
            return false;
    }
}

void TLocationTree::StartCleanup() {
    TCleanupThread::Start(cleanup_, form_.database.get());
}

void TLocationTree::StopCleanup() {
    if (cleanup_) {
        // The request comes before the reset, because the reset waits for the thread and would
        // otherwise wait for one that was never told to stop.
        cleanup_->RequestStop(form_.database.get());
        cleanup_.reset();  // waits a bounded time
    }
}

// Searches only the locations in locationRights, so one left out while loading is not found. Case
// is ignored, the first match wins, and 0 means none.
int TLocationTree::LocationIdByCode(const QString& code) const {
    for (const TLocationRight* right : form_.locationRights) {
        if (right->LocCode.compare(code, Qt::CaseInsensitive) == 0) {
            return right->LocId;
        }
    }
    return 0;
}

QTreeWidgetItem* TLocationTree::FindLocationNode(int locationId) const {
    bool known = false;
    for (const TLocationRight* right : form_.locationRights) {
        known = known || right->LocId == locationId;
    }
    // An id without an entry in locationRights gives null even if a node shows it, as happens with
    // a denied root that has no visible sub-locations.
    if (!known) {
        return nullptr;
    }
    for (QTreeWidgetItemIterator it(form_.NavTree); *it; ++it) {
        if (TVardelMainForm::LocationIdOf(*it) == locationId) {
            return *it;
        }
    }
    return nullptr;
}
