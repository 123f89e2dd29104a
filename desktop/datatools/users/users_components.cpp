/*
 * Makes the user dialogs reachable by name in two ways. The dialog registry maps names to
 * functions that build a dialog from a request, run it modally through DialogRunner and return its
 * result. The window catalog maps names to factories that only build a window from the launch
 * fixture and hand its ownership to the caller. The user editor is registered in the catalog
 * alone.
 */
#include "desktop/datatools/users/users_components.h"

#include <QWidget>

#include "desktop/datatools/users/loc_users_dlg.h"
#include "desktop/datatools/users/user_prop_dlg.h"
#include "desktop/datatools/users/users_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

int ShowUsersDlg(TDialogRequest& request) {
    TUsersDlg dialog(request.owner, request.database, request.navTree);
    return DialogRunner().Exec(dialog);
}

int ShowLocUsersDlg(TDialogRequest& request) {
    TLocUsersDlg dialog(request.owner, request.database, request.locationId);
    return DialogRunner().Exec(dialog);
}

}  // namespace

void RegisterUserComponents() {
    TDialogRegistry& dialogs = DesktopDialogs();
    dialogs.Register(QStringLiteral("TUsersDlg"), &ShowUsersDlg);
    dialogs.Register(QStringLiteral("TLocUsersDlg"), &ShowLocUsersDlg);

    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("users"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        // No owner, as the returned pointer owns the window, and no location tree.
        return std::make_unique<TUsersDlg>(nullptr, fixture.database, nullptr);
    });
    // The fixture's view-only user (id 2).
    catalog.Register(QStringLiteral("user_properties"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         return std::make_unique<TUserPropDlg>(nullptr, fixture.database, nullptr, 2);
                     });
    catalog.Register(QStringLiteral("granted_users"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        return std::make_unique<TLocUsersDlg>(nullptr, fixture.database, fixture.locationId);
    });
}
