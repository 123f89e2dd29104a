#include "desktop/datatools/datatools_components.h"

#include <QWidget>

#include "desktop/datatools/database/check_db_dlg.h"
#include "desktop/datatools/database/login_db_dlg.h"
#include "desktop/datatools/database/reindex_db_dlg.h"
#include "desktop/datatools/import/import_components.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

int ShowCheckDbDlg(TDialogRequest& request) {
    TCheckDbDlg dialog(request.owner, request.database, request.dropList);
    const int result = DialogRunner().Exec(dialog);
    // After OK the notice of the check (an administrator without password) is what the
    // caller shows.
    request.statusText = result == QDialog::Accepted ? dialog.Notice : dialog.ErrorText;
    return result;
}

int ShowReindexDbDlg(TDialogRequest& request) {
    TReindexDbDlg dialog(request.owner, request.database, request.flag);
    return DialogRunner().Exec(dialog);
}

int ShowLoginDbDlg(TDialogRequest& request) {
    TloginDbDlg dialog(request.owner);
    return DialogRunner().Exec(dialog);
}

}  // namespace

void RegisterDataToolsComponents() {
    TDialogRegistry& dialogs = DesktopDialogs();
    dialogs.Register(QStringLiteral("TCheckDbDlg"), &ShowCheckDbDlg);
    dialogs.Register(QStringLiteral("TReindexDbDlg"), &ShowReindexDbDlg);
    dialogs.Register(QStringLiteral("TloginDbDlg"), &ShowLoginDbDlg);

    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("check_database"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        return std::make_unique<TCheckDbDlg>(nullptr, fixture.database, nullptr);
    });
    catalog.Register(QStringLiteral("reindex_database"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        return std::make_unique<TReindexDbDlg>(nullptr, fixture.database, false);
    });
    catalog.Register(QStringLiteral("database_properties"), [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TloginDbDlg>(nullptr);
    });

    // The data import wizard.
    RegisterImportComponents();
}
