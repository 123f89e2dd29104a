/*
 * Makes the backup form reachable by name. The dialog entry takes its owner and mode from the
 * request and runs the form modally from the stack, so its destructor, which saves the settings,
 * runs before the result gets back to the caller. The two catalog entries instead hand over an
 * ownerless form with a fixed mode.
 */
#include "desktop/datatools/backup/backup_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

int ShowBackupForm(TDialogRequest& request) {
    TBackupForm form(request.owner, request.mode);
    return DialogRunner().Exec(form);
}

}  // namespace

void RegisterBackupForm() {
    DesktopDialogs().Register(QStringLiteral("TBackupForm"), &ShowBackupForm);
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("backup_form_backup"), [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TBackupForm>(nullptr, bmBackup);
    });
    catalog.Register(QStringLiteral("backup_form_cleanup"), [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TBackupForm>(nullptr, bmCleanUp);
    });
}
