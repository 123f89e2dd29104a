/*
 * Fills two registries: DesktopDialogs gets a handler that builds and runs the tag dialog from a
 * request, and LaunchableWindows gets factories that build windows from a launch fixture. The
 * launched windows receive the address of a static variable for their id or choice, and each
 * factory sets that variable just before it constructs the window.
 */
#include "desktop/tagconfig/tagdialog/tagdialog_components.h"

#include "datastore/sql/query.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/tagconfig/tagdialog/calc_fun_dlg.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

namespace {

// The launched dialogs' tag id lives as long as the launcher.
int& LaunchedTagId() {
    // The window gets this variable's address and outlives the factory call, so a local would
    // dangle. The four launched tag entries share it.
    static int tagId = 0;
    return tagId;
}

// The launched script type chooser's choice lives as long as the launcher.
int& LaunchedScriptType() {
    static int position = 0;
    return position;
}

// The first tag with inputs; the fixture's tag when there is none.
int LaunchedCalculatedTagId(const TLaunchFixture& fixture) {
    try {
        TADOQuery query(fixture.database);
        // MIN over an empty table still returns one row, holding NULL, hence the null test beside
        // IsEmpty. A query that throws ends in the same fallback.
        query.SetSQL(QStringLiteral("SELECT MIN(TAGID) FROM INPUTTAGS"));
        query.Open();
        if (!query.IsEmpty() && !query.Fields(0)->IsNull()) {
            return query.Fields(0)->AsInteger();
        }
    } catch (const std::exception&) {
    }
    return fixture.tagId;
}

void RegisterLaunchedTagDialog(const QString& name, int (*tagIdOf)(const TLaunchFixture&)) {
    // Only the function pointer is captured, so the id is worked out at each launch and not at
    // registration.
    LaunchableWindows().Register(name, [tagIdOf](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        LaunchedTagId() = tagIdOf(fixture);
        return std::make_unique<TTagPropDlg>(nullptr, fixture.database, nullptr, &LaunchedTagId(),
                                             fixture.locationId, 0.0, 0.0);
    });
}

}  // namespace

void RegisterTagDialogComponents() {
    DesktopDialogs().Register(QStringLiteral("TTagPropDlg"), [](TDialogRequest& request) {
        TTagPropDlg dialog(request.owner, request.database, request.navTree, request.objectId, request.locationId,
                           request.periodStart, request.periodEnd);
        return DialogRunner().Exec(dialog);
    });
    RegisterLaunchedTagDialog(QStringLiteral("tag_properties_new"), [](const TLaunchFixture&) { return 0; });
    RegisterLaunchedTagDialog(QStringLiteral("tag_properties"),
                              [](const TLaunchFixture& fixture) { return fixture.tagId; });
    RegisterLaunchedTagDialog(QStringLiteral("tag_properties_calculated"), [](const TLaunchFixture& fixture) {
        return LaunchedCalculatedTagId(fixture);
    });
    // The clone entry passes the negated id: fixture tag 7 becomes -7.
    RegisterLaunchedTagDialog(QStringLiteral("tag_properties_clone"),
                              [](const TLaunchFixture& fixture) { return -fixture.tagId; });
    LaunchableWindows().Register(QStringLiteral("calculation_script_type"),
                                 [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
                                     LaunchedScriptType() = 0;
                                     return std::make_unique<TCalcFunDlg>(nullptr, &LaunchedScriptType());
                                 });
}
