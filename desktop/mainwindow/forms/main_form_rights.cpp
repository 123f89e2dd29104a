// The user's rights applied to the window: caption, menus, pop-ups and drag and drop
// after the login, and the enabled state of every command as page and selection change.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "datastore/common/location_right.h"
#include "datastore/sql/connection.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/desktop_session.h"

// Turns the role from the login into what the window lets the user do. One pass after the login
// sets the caption, the menus and drag and drop, and reloads the location tree; a second, run at
// its end and repeatable whenever page or selection changes, collects the window's state, has the
// command states computed from it and applies them. Both rest on canEdit, which only an
// administrator gets. The rights of single locations are looked up by the id stored in the tree
// nodes, where 0 stands for no node.
int TVardelMainForm::LocationIdOf(const QTreeWidgetItem* node) {
    return node ? node->data(0, Qt::UserRole).toInt() : 0;
}

int TVardelMainForm::SelectedLocationId() const {
    return LocationIdOf(NavTree->currentItem());
}

// Runs after userRole is set by the login. The order matters: canEdit first, then the tree, which
// gives the selection, and UpdateCommandStates last, because it reads both.
void TVardelMainForm::ApplyUserRights() {
    // Override cursors form a stack in Qt, so this call needs exactly one restoreOverrideCursor
    // further down.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool viewOnly = userRole != kRoleAdministrator;
    const QString title = ApplicationTitle() + (viewOnly ? QStringLiteral(" (View only)") : QString());
    // The platform adds the display name to every window title that differs from it: the
    // window's own title is made the display name, so that it is not said twice.
    QApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    NavTree->clear();
    // Clearing the tree deletes its items, so the pointers to them are reset before anything can
    // follow them.
    currentLocationNode = rootLocationNode = deletedItemsNode = nullptr;
    canEdit = !viewOnly;
    for (QMenu* menu : {LocationsMenu, TagsMenu, ChartsMenu, ReportsMenu, AssetsMenu}) {
        menu->menuAction()->setEnabled(canEdit);
    }
    for (const char* name : {"ParametersMenu", "CnvTablesMenu", "NameTablesMenu", "UsersMenu", "HostsMenu"}) {
        Action(QLatin1String(name))->setEnabled(canEdit);
    }
    // With CustomContextMenu the view only emits a signal for the pop-up; with NoContextMenu it
    // leaves the event to its parent.
    const Qt::ContextMenuPolicy popups = canEdit ? Qt::CustomContextMenu : Qt::NoContextMenu;
    for (QTreeWidget* view : {NavTree, tagsGrid, chartsGrid, reportsGrid, assetsGrid}) {
        view->setContextMenuPolicy(popups);
        view->setDragEnabled(canEdit);
        view->setAcceptDrops(canEdit);
        view->setDragDropMode(canEdit ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
    }
    tagDoubleClickOpensData = viewOnly;
    // Rights left from an earlier login must be gone before the tree is loaded again.
    ClearLocationRights();
    if (hooks.LoadLocationTree) {
        // An administrator starts with the supervisor right, everybody else with the denied one.
        hooks.LoadLocationTree(canEdit ? kRightSupervisor : kRightDenied);
    }
    // The root is selected only when the loading left no current item, so that a selection it made
    // is kept.
    if (!NavTree->currentItem() && rootLocationNode) {
        NavTree->setCurrentItem(rootLocationNode);
    }
    QApplication::restoreOverrideCursor();
    // For a view-only user this may enable the Tags, Charts and Assets menus again that were
    // disabled above.
    UpdateCommandStates();
    emit UserRightsApplied();
}

// Works in three steps: gather the input, compute the states, apply them. It keeps no state of its
// own, so it can be called at any time once the controls exist.
void TVardelMainForm::UpdateCommandStates() {
    TCommandStateInput in;
    in.activePage = ActivePage();
    in.chartShown = hooks.ChartShown && hooks.ChartShown();
    // isHidden tells whether the browser itself was hidden; isVisible would also be false while
    // its page is not the current one.
    in.reportBrowserVisible = !ReportBrowser->isHidden();
    in.assetBrowserVisible = !AssetBrowser->isHidden();
    const QTreeWidgetItem* selected = NavTree->currentItem();
    in.hasSelection = selected != nullptr;
    in.selectedId = LocationIdOf(selected);
    // The walk starts at the parent, so a selected root does not count as lying under itself. With
    // root > A > B and B selected, it passes A, meets the root and stops with true. A node with id
    // 2 counts like the root.
    for (const QTreeWidgetItem* node = selected ? selected->parent() : nullptr; node; node = node->parent()) {
        if (node == rootLocationNode || LocationIdOf(node) == 2) {
            in.selectedUnderRoot = true;
            break;
        }
    }
    in.tagRow = tagsGrid->currentItem() != nullptr;
    in.chartRow = chartsGrid->currentItem() != nullptr;
    in.reportRow = reportsGrid->currentItem() != nullptr;
    in.assetRow = assetsGrid->currentItem() != nullptr;
    in.canEdit = canEdit;
    in.userRole = userRole;
    // With nothing selected the id is 0, and the right is looked up for that.
    in.selectedRight = LocationRightOf(in.selectedId);
    in.dialect = database ? database->Dialect : 0;
    const TCommandStates s = ComputeCommandStates(in);

    // The names must match those of the actions exactly, since each is looked up by text and used
    // without a test.
    const QList<QPair<const char*, bool>> enabled = {
        {"saveAsMenu", s.saveAs},          {"printMenu", s.print},           {"EmailMenu", s.email},
        {"LocNewMenu", s.locNew},          {"LocCloneMenu", s.locClone},     {"LocUsersMenu", s.locUsers},
        {"LocPropMenu", s.locProp},        {"LocRenameMenu", s.locRename},   {"LocDelMenu", s.locDel},
        {"LocClearMenu", s.locClear},      {"DataEditorMenu", s.dataEditor}, {"DataImportMenu", s.dataImport},
        {"TagNewMenu", s.tagNew},          {"TagPropMenu", s.tagProp},       {"TagCloneMenu", s.tagClone},
        {"TagSetpointMenu", s.tagSetpoint}, {"TagDataMenu", s.tagData},      {"TagDelMenu", s.tagDel},
        {"ChartNewMenu", s.chartNew},      {"ChartCloneMenu", s.chartClone}, {"ChartPropMenu", s.chartProp},
        {"ChartDelMenu", s.chartDel},      {"ReportNewMenu", s.reportNew},   {"ReportCloneMenu", s.reportClone},
        {"ReportPropMenu", s.reportProp},  {"ReportDelMenu", s.reportDel},   {"AssetNewMenu", s.assetNew},
        {"AssetCloneMenu", s.assetClone},  {"AssetPropMenu", s.assetProp},   {"AssetDelMenu", s.assetDel}};
    for (const auto& [name, on] : enabled) {
        Action(QLatin1String(name))->setEnabled(on);
    }
    // Pop-up items follow their main-menu twins.
    for (auto it = popupTwins_.cbegin(); it != popupTwins_.cend(); ++it) {
        // The key is the pop-up item, the value its main-menu twin. This has to follow the loop
        // above, because it copies the state just set there.
        if (QAction* twin = Action(it.value())) {
            Action(it.key())->setEnabled(twin->isEnabled());
        }
    }
    if (QAction* open = Action(QStringLiteral("LocOpenPopMenu"))) {
        open->setEnabled(in.hasSelection);
    }
    BackBtn->setEnabled(s.backBtn);
    saveAsBtn->setEnabled(s.saveAs);
    printBtn->setEnabled(s.print);
    emailBtn->setEnabled(s.email);
    databaseMenu->menuAction()->setEnabled(s.databaseMenu);
    // For an administrator these menus and pop-ups stay as ApplyUserRights left them; for others
    // they depend on the current state.
    if (!canEdit) {
        TagsMenu->menuAction()->setEnabled(s.tagsMenu);
        ChartsMenu->menuAction()->setEnabled(s.chartsMenu);
        AssetsMenu->menuAction()->setEnabled(s.assetsMenu);
        tagsGrid->setContextMenuPolicy(s.tagsMenu ? Qt::CustomContextMenu : Qt::NoContextMenu);
        chartsGrid->setContextMenuPolicy(s.chartsMenu ? Qt::CustomContextMenu : Qt::NoContextMenu);
        assetsGrid->setContextMenuPolicy(s.assetsMenu ? Qt::CustomContextMenu : Qt::NoContextMenu);
    }
    Action(QStringLiteral("backupMenu"))->setVisible(s.backupVisible);
    Action(QStringLiteral("importMenu"))->setVisible(s.importVisible);
    Action(QStringLiteral("compactMenu"))->setVisible(s.compactVisible);
    Action(QStringLiteral("restoreMenu"))
        ->setText(s.restoreFromTemplate ? QStringLiteral("Restore (from an Ms-Access template database)")
                                        : QStringLiteral("&Restore"));
    ContentPage->setTabVisible(static_cast<int>(TContentPage::Map), s.mapTabVisible);
    ContentPage->setTabVisible(static_cast<int>(TContentPage::Comments), s.commentsTabVisible);
    // Done after the tabs were shown or hidden, so the page is chosen from the final set.
    if (s.switchToTags) {
        SetActivePage(TContentPage::Tags);
    }
}

int TVardelMainForm::LocationRightOf(int locationId) const {
    // The leading :: picks the free function; without it the name would find this member again.
    return ::LocationRightOf(userRole, locationRights, locationId);
}

// Passes the role and the current user's id along with the right inherited from above; the
// database is read by the free function.
int TVardelMainForm::ReadLocationAccessRight(int locationId, int inherited) {
    return ::ReadLocationAccessRight(database.get(), userRole, CurrentUserId(), locationId, inherited);
}

// The container owns the objects it points to: they are deleted first, then the pointers dropped,
// so that no lookup can meet a dead one.
void TVardelMainForm::ClearLocationRights() {
    qDeleteAll(locationRights);
    locationRights.clear();
}

// Judges by the user's role flags alone; HasLocationDisplayRight judges by the right at one
// location.
bool TVardelMainForm::HasDisplayRight(int value, int mask) const {
    TRoleFlags flags;
    flags.canEdit = canEdit;
    flags.supervisorRight = supervisorRight;
    flags.operatorRight = operatorRight;
    flags.visitorRight = visitorRight;
    return ::HasDisplayRight(flags, value, mask);
}

bool TVardelMainForm::HasLocationDisplayRight(int locationId, int value, int mask) const {
    return ::HasLocationDisplayRight(canEdit, LocationRightOf(locationId), value, mask);
}
