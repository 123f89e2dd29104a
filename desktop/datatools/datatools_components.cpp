/*
 * Makes the data tools' dialogs available by name in two registries. DesktopDialogs() gets
 * functions that build a dialog from a TDialogRequest, run it through DialogRunner() and return
 * its result, with the request also carrying values back to the caller. LaunchableWindows() gets
 * factories that build windows from a TLaunchFixture and hand over their ownership without running
 * them. RegisterDataToolsComponents fills both and then calls the registration functions of the
 * other data tools.
 */
#include "desktop/datatools/datatools_components.h"

#include <QWidget>

#include "desktop/datatools/backup/backup_form.h"
#include "desktop/datatools/database/check_db_dlg.h"
#include "desktop/datatools/database/login_db_dlg.h"
#include "desktop/datatools/database/reindex_db_dlg.h"
#include "desktop/datatools/tagdata/edit_data_form.h"
#include "desktop/datatools/tagdata/period_tuner_dlg.h"
#include "desktop/datatools/tagdata/tag_data_dlg.h"
#include "desktop/datatools/import/import_components.h"
#include "desktop/datatools/dataeditor/data_editor_components.h"
#include "desktop/datatools/setvalue/set_value_components.h"
#include "desktop/datatools/users/users_components.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "platform/ini_file.h"

namespace {

// The dialog is gone once this returns, so its text is copied into the request whichever way it
// was closed.
int ShowCheckDbDlg(TDialogRequest& request) {
    TCheckDbDlg dialog(request.owner, request.database, request.dropList);
    const int result = DialogRunner().Exec(dialog);
    // After OK the notice of the check (an administrator without password) is what the
    // caller shows.
    request.statusText = result == QDialog::Accepted ? dialog.Notice : dialog.ErrorText;
    return result;
}

// The request's flag has no fixed meaning: here it is the reindex dialog's third argument, in
// ShowDataDlg the last one of the tag data dialog.
int ShowReindexDbDlg(TDialogRequest& request) {
    TReindexDbDlg dialog(request.owner, request.database, request.flag);
    return DialogRunner().Exec(dialog);
}

int ShowLoginDbDlg(TDialogRequest& request) {
    TloginDbDlg dialog(request.owner);
    return DialogRunner().Exec(dialog);
}

// The tag data dialog and the period tuner.
int ShowDataDlg(TDialogRequest& request) {
    // Without a tag id no dialog is shown; -1 differs from both QDialog::Rejected (0) and
    // QDialog::Accepted (1).
    if (!request.objectId) {
        return -1;
    }
    TDataDlg dialog(request.owner, request.database, *request.objectId, request.periodStart, request.periodEnd,
                    request.flag);
    return DialogRunner().Exec(dialog);
}

int ShowPeriodTunerDlg(TDialogRequest& request) {
    // Passes the addresses of the request's own period, so what the dialog writes there reaches
    // the caller.
    TPeriodTunerDlg dialog(request.owner, request.database, request.locationId, &request.periodStart,
                           &request.periodEnd);
    return DialogRunner().Exec(dialog);
}

// The fixture's values lie in the day before today.
void RegisterTagDataWindows(TWindowCatalog& catalog) {
    catalog.Register(QStringLiteral("tag_data"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        return std::make_unique<TDataDlg>(nullptr, fixture.database, fixture.tagId, Today() - 1, Today(), true);
    });
    catalog.Register(QStringLiteral("edit_data"), [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        // The form writes its results here when a person confirms it.
        static double value = 42.5, endValue = 0;
        // Static, because the form gets their addresses and outlives this factory call. Windows
        // opened later share them and start from the values left there.
        static int operation = 0, tableId = 0;
        static bool applyToAll = false;
        static const TConversionTableList tables{{QStringLiteral("Linear 0-10"), 1}};
        // Half a day before today lies in the middle of the period from Today() - 1 to Today().
        return std::make_unique<TEditDataForm>(nullptr, Today() - 0.5, Today() - 1, Today(), &value, &endValue,
                                               &operation, &applyToAll, QStringLiteral("m"), &tables, &tableId);
    });
    catalog.Register(QStringLiteral("period_tuner"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        static TDateTime start = 0, end = 0;
        // Set on each launch, because a static's initialiser runs only once and an earlier window
        // may have written another period here.
        start = Today() - 1;
        end = Today();
        // Opens on the fixture's tag, as if it had been chosen before.
        qorv::platform::TIniFile(DesktopIniFileName())
            .WriteInteger(QStringLiteral("LOCATION%1").arg(fixture.locationId), QStringLiteral("periodtag"),
                          fixture.tagId);
        // Built after the INI entry is written, so that the entry is there when the dialog opens.
        // Launching this window therefore replaces the location's stored periodtag.
        return std::make_unique<TPeriodTunerDlg>(nullptr, fixture.database, fixture.locationId, &start, &end);
    });
}

}  // namespace

void RegisterDataToolsComponents() {
    TDialogRegistry& dialogs = DesktopDialogs();
    // The text is the key a dialog is requested by, so it must stay as the callers spell it, even
    // where it looks irregular, as in TloginDbDlg.
    dialogs.Register(QStringLiteral("TCheckDbDlg"), &ShowCheckDbDlg);
    dialogs.Register(QStringLiteral("TReindexDbDlg"), &ShowReindexDbDlg);
    dialogs.Register(QStringLiteral("TloginDbDlg"), &ShowLoginDbDlg);

    dialogs.Register(QStringLiteral("TDataDlg"), &ShowDataDlg);
    dialogs.Register(QStringLiteral("TPeriodTunerDlg"), &ShowPeriodTunerDlg);
    RegisterTagDataWindows(LaunchableWindows());

    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("check_database"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        // No drop list is given here, whereas ShowCheckDbDlg passes on the request's.
        return std::make_unique<TCheckDbDlg>(nullptr, fixture.database, nullptr);
    });
    catalog.Register(QStringLiteral("reindex_database"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        return std::make_unique<TReindexDbDlg>(nullptr, fixture.database, false);
    });
    catalog.Register(QStringLiteral("database_properties"), [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TloginDbDlg>(nullptr);
    });

    // Backup, restore, import of another database, clean-up, backup and compact.
    RegisterBackupForm();

    // The data import wizard.
    RegisterImportComponents();

    // The visual data editor.
    RegisterDataEditorComponents();

    // Values typed or chosen by hand.
    RegisterSetValueComponents();

    // Users and their rights on locations.
    RegisterUserComponents();
}
