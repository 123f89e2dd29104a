/*
 * Derives the state of the window's commands from one snapshot of the selection, the active page
 * and the user's rights. The input is first reduced to a few facts: the kind of node selected,
 * whether the page shows content, and whether its grid has a focused row. The commands are then
 * combinations of these. The function keeps no state and touches no widget, so the caller has to
 * call it again after a change and apply the result.
 */
#include "desktop/mainwindow/rights/command_states.h"

#include "datastore/sql/dialect.h"
#include "desktop/mainwindow/rights/user_rights.h"

TCommandStates ComputeCommandStates(const TCommandStateInput& in) {
    TCommandStates s;
    // The limit is exclusive: id 100 is not ordinary, 101 is. Testing hasSelection first keeps a
    // leftover selectedId from counting.
    const bool ordinary = in.hasSelection && in.selectedId > 100;
    const bool bin = in.hasSelection && in.selectedId == 3;
    const bool live = in.hasSelection && (in.selectedId == 2 || in.selectedUnderRoot);
    const bool mayEdit = in.canEdit || (in.hasSelection && in.selectedRight == kRightSupervisor);

    bool content = false;
    // All pages are listed and there is no default, so a compiler that checks enum switches can
    // point out a page added later.
    switch (in.activePage) {
        case TContentPage::Recent:
        case TContentPage::Player:
        case TContentPage::History:
            content = true;
            break;
        case TContentPage::Charts:
            content = in.chartShown;
            break;
        case TContentPage::Reports:
            content = in.reportBrowserVisible;
            break;
        case TContentPage::Assets:
            content = in.assetBrowserVisible;
            break;
        case TContentPage::Map:
            content = live;  // the Map tab is visible exactly when live
            break;
        case TContentPage::Tags:
        case TContentPage::Comments:
            break;
    }
    // A focused row counts only while its own page is active; otherwise a row left focused in a
    // grid on another page would enable its commands.
    const bool tagRow = in.tagRow && in.activePage == TContentPage::Tags;
    const bool chartRow = in.chartRow && in.activePage == TContentPage::Charts;
    const bool reportRow = in.reportRow && in.activePage == TContentPage::Reports;
    const bool assetRow = in.assetRow && in.activePage == TContentPage::Assets;

    s.backBtn = ordinary;
    s.saveAs = s.print = s.email = content && live;
    s.databaseMenu = in.userRole == kRoleAdministrator;
    s.locNew = s.locClone = s.locUsers = s.locProp = s.locRename = live;
    s.locDel = ordinary;
    s.locClear = bin;
    s.dataEditor = s.dataImport = mayEdit && live;
    s.tagNew = live && in.canEdit;
    s.tagProp = tagRow && live && in.canEdit;
    s.tagClone = s.tagProp;
    // Wider than tagProp: on a live location a supervisor without canEdit gets the setpoint
    // command but not the properties.
    s.tagSetpoint = tagRow && live && mayEdit;
    s.tagData = tagRow && live;
    // Deleting also works in the bin, where live is false and tagProp is therefore off.
    s.tagDel = tagRow && (live || bin) && in.canEdit;
    s.chartNew = s.reportNew = s.assetNew = live;
    s.chartClone = s.chartProp = chartRow;
    s.chartDel = chartRow && (live || bin) && in.canEdit;
    s.reportClone = s.reportProp = reportRow;
    // Deleting a report changes the configuration like deleting a chart: administrators only.
    s.reportDel = reportRow && (live || bin) && in.canEdit;
    s.assetClone = s.assetProp = assetRow;
    s.assetDel = assetRow && (live || bin) && in.canEdit;
    s.tagsMenu = s.chartsMenu = s.assetsMenu = in.canEdit || mayEdit;

    s.backupVisible = s.importVisible = in.dialect != kDialectOracle;
    s.restoreFromTemplate = in.dialect == kDialectOracle;
    s.compactVisible = in.dialect == kDialectSQLite;

    s.mapTabVisible = s.commentsTabVisible = live;
    // With Map active and a selection that moves from a live location to the bin (id 3), live
    // turns false, the tab goes away and the page has to change.
    s.switchToTags = !live && (in.activePage == TContentPage::Map || in.activePage == TContentPage::Comments);
    return s;
}
