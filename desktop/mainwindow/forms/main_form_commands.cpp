// Menu commands that open the dialogs of the other desktop libraries, the database
// commands, the about box and the full-screen switch.
#include <QAction>
#include <QDialog>
#include <QTreeWidget>

#include "datastore/schema/database_check.h"
#include "datastore/schema/database_reindex.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "desktop/mainwindow/forms/about_box.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// Menu handlers here fill a dialog request with what the window currently holds and hand it to the
// dialog registry, which knows each dialog by name. Most go through one helper that reports a
// missing dialog on the status line and adds the owner and the open database. The index check and
// re-creation can also run without a dialog. Restore, import and compact take another path: they
// stop the window's work, close the database, show the backup form and then end the program.
const QString kRestoreQuestion = QStringLiteral(
    "Restoring the database requires that all other utilities/applications using the database are "
    "closed/stopped!\n\nAre all other utilities/applications closed/stopped?");
const QString kCompactQuestion = QStringLiteral(
    "Compacting the database requires that all other utilities/applications using the database are "
    "closed/stopped!\n\nAre all other utilities/applications closed/stopped?");
const QString kReindexQuestion =
    QStringLiteral("Re-creating indices can take 10 minutes or more, do you want to re-create them now?");

const QString kBackupForm = QStringLiteral("TBackupForm");

}  // namespace

// Returns -1 when no dialog is registered under the name, otherwise the dialog's own result.
// Callers that test for >= 0 therefore accept a cancelled dialog too, because QDialog::Rejected is
// 0. Owner and database are set here, so whatever a caller put there is overwritten.
int TVardelMainForm::OpenDialog(const QString& name, const QString& title, TDialogRequest& request) {
    if (!DesktopDialogs().Has(name)) {
        ShowStatus(NotAvailableText(title));
        return -1;
    }
    request.owner = this;
    request.database = database.get();
    return DesktopDialogs().Show(name, request);
}

// Works on the database passed in, because the login sequence calls it for the one it is just
// opening. With the dialog, statusText is whatever the dialog left in the request; without it, the
// check's notice on success or the database's LastError on failure.
bool TVardelMainForm::RunDatabaseCheck(TVardelDatabase& db, QString& statusText) {
    if (DesktopDialogs().Has(QStringLiteral("TCheckDbDlg"))) {
        TDialogRequest request;
        request.owner = this;
        request.database = &db;
        const bool ok = DesktopDialogs().Show(QStringLiteral("TCheckDbDlg"), request) == QDialog::Accepted;
        statusText = request.statusText;
        return ok;
    }
    QString notice;
    const bool ok = CheckDatabase(&db, nullptr, &notice);
    statusText = ok ? notice : db.LastError;
    return ok;
}

// Accepted from the dialog and true from the direct call mean the same to callers. On false they
// show database->LastError.
bool TVardelMainForm::RunReindex(bool configurationOnly) {
    if (DesktopDialogs().Has(QStringLiteral("TReindexDbDlg"))) {
        TDialogRequest request;
        request.owner = this;
        request.database = database.get();
        request.flag = configurationOnly;
        return DesktopDialogs().Show(QStringLiteral("TReindexDbDlg"), request) == QDialog::Accepted;
    }
    return ReindexDatabase(database.get(), configurationOnly);
}

void TVardelMainForm::ExitMenuClick() {
    close();
}

void TVardelMainForm::AboutMenuClick() {
    TAboutBox box(this);
    DialogRunner().Exec(box);
}

void TVardelMainForm::LocUsersMenuClick() {
    if (!currentLocationNode) {
        return;
    }
    TDialogRequest request;
    request.locationId = LocationIdOf(currentLocationNode);
    OpenDialog(QStringLiteral("TLocUsersDlg"), QStringLiteral("Granted Users"), request);
}

void TVardelMainForm::LocPropMenuClick() {
    if (!currentLocationNode) {
        return;
    }
    TDialogRequest request;
    request.currentNode = currentLocationNode;
    request.locationId = LocationIdOf(currentLocationNode);
    // Any result from 0 up reloads the location, so changes applied before a cancel show as well;
    // only a dialog that could not be opened skips it.
    if (OpenDialog(QStringLiteral("TObjPropDlg"), QStringLiteral("Location properties"), request) >= 0 &&
        hooks.LocationSelected) {
        hooks.LocationSelected();
    }
}

void TVardelMainForm::EditDataMenuClick() {
    TDialogRequest request;
    request.navTree = NavTree;
    request.locationId = SelectedLocationId();
    request.periodStart = startOfPeriod;
    request.periodEnd = endOfPeriod;
    request.flag = canEdit;
    // The dialog gets the address of the window's own rights, not a copy, so they must not be
    // cleared while it is open.
    request.locationRights = &locationRights;
    OpenDialog(QStringLiteral("TDataEditorDlg"), QStringLiteral("Visual Data Editor"), request);
}

void TVardelMainForm::DataImportMenuClick() {
    const QString title = QStringLiteral("Import Data Wizard");
    // Tested before the file prompt, so that nobody picks a file for a wizard that cannot open.
    // OpenDialog repeats the test.
    if (!DesktopDialogs().Has(QStringLiteral("TImportDlg"))) {
        ShowStatus(NotAvailableText(title));
        return;
    }
    const QString fileName = Prompt().OpenFileName(
        this, QStringLiteral("Open import file"),
        QStringLiteral("Text files (*.txt);;CSV files (*.csv);;Dat files (*.dat);;Any files (*)"));
    // An empty name means that the file prompt was cancelled.
    if (fileName.isEmpty()) {
        return;
    }
    TDialogRequest request;
    request.locationId = SelectedLocationId();
    request.fileName = fileName;
    // Stricter than the >= 0 test of the other commands: the location is reloaded only when the
    // wizard ends with kDialogYes.
    if (OpenDialog(QStringLiteral("TImportDlg"), title, request) == kDialogYes && hooks.LocationSelected) {
        hooks.LocationSelected();
    }
}

void TVardelMainForm::ParametersMenuClick() {
    TDialogRequest request;
    if (OpenDialog(QStringLiteral("TParametersDlg"), QStringLiteral("Parameters/Units"), request) >= 0 &&
        hooks.LocationSelected) {
        hooks.LocationSelected();
    }
}

void TVardelMainForm::CnvTablesMenuClick() {
    TDialogRequest request;
    OpenDialog(QStringLiteral("TCnvTablesDlg"), QStringLiteral("Conversion Tables/Functions"), request);
}

void TVardelMainForm::NameTablesMenuClick() {
    TDialogRequest request;
    OpenDialog(QStringLiteral("TNameTablesDlg"), QStringLiteral("Name Tables"), request);
}

void TVardelMainForm::HostsMenuClick() {
    TDialogRequest request;
    OpenDialog(QStringLiteral("TReportHostsDlg"), QStringLiteral("Report Hosts"), request);
}

void TVardelMainForm::UsersMenuClick() {
    TDialogRequest request;
    request.navTree = NavTree;
    OpenDialog(QStringLiteral("TUsersDlg"), QStringLiteral("Users"), request);
}

// One form serves five commands, told apart by mode: 0 backup, 1 restore, 2 import, 3 clean up, 4
// backup and compact. Modes 0 and 3 run with the database open and the program goes on afterwards;
// the other three go through RunBackupFormAndClose.
void TVardelMainForm::backupMenuClick() {
    TDialogRequest request;
    request.mode = 0;
    OpenDialog(kBackupForm, QStringLiteral("Backup"), request);
}

void TVardelMainForm::cleanupMenuClick() {
    TDialogRequest request;
    request.mode = 3;
    OpenDialog(kBackupForm, QStringLiteral("Clean up"), request);
}

// Once the timers are stopped there is no way back: the window closes whatever the form returns.
// That is why a missing form is reported first, while nothing has been touched.
void TVardelMainForm::RunBackupFormAndClose(int mode, const QString& title) {
    if (!DesktopDialogs().Has(kBackupForm)) {
        ShowStatus(NotAvailableText(title));
        return;
    }
    // A refresh tick while the form is shown would rebuild a page from a closed database.
    StopTimers();
    // The form replaces or copies the database file: nothing of this program may hold it.
    if (hooks.StopCleanupThread) {
        hooks.StopCleanupThread();
    }
    if (database) {
        database->Close();
    }
    // The request carries no database, unlike one sent through OpenDialog, since the connection
    // has just been closed.
    TDialogRequest request;
    request.owner = this;
    request.mode = mode;
    DesktopDialogs().Show(kBackupForm, request);
    close();
}

void TVardelMainForm::restoreMenuClick() {
    // Checked here as well as in RunBackupFormAndClose, so that the question is not asked when the
    // form is missing.
    if (!DesktopDialogs().Has(kBackupForm)) {
        ShowStatus(NotAvailableText(QStringLiteral("Restore")));
        return;
    }
    if (Prompt().Confirm(this, kRestoreQuestion)) {
        RunBackupFormAndClose(1, QStringLiteral("Restore"));
    }
}

void TVardelMainForm::importMenuClick() {
    RunBackupFormAndClose(2, QStringLiteral("Import"));
}

void TVardelMainForm::compactMenuClick() {
    // Compacting applies to the SQLite file database only; with another dialect, or without a
    // database, the command does nothing.
    if (!database || database->Dialect != kDialectSQLite) {
        return;
    }
    if (!DesktopDialogs().Has(kBackupForm)) {
        ShowStatus(NotAvailableText(QStringLiteral("Backup and compact")));
        return;
    }
    if (Prompt().Confirm(this, kCompactQuestion)) {
        RunBackupFormAndClose(4, QStringLiteral("Backup and compact"));
    }
}

void TVardelMainForm::reindexMenuClick() {
    if (!Prompt().Confirm(this, kReindexQuestion)) {
        return;
    }
    // False asks for all indices, not just those of the configuration.
    if (RunReindex(false)) {
        Prompt().ShowMessage(this, QStringLiteral("Indices successfully re-created!"));
    } else {
        ShowStatus(database->LastError);
    }
}

void TVardelMainForm::FullScreenMenuClick() {
    // The kiosk layout has moved the map out of its page and is not meant to be toggled.
    if (kioskLayout_) {
        return;
    }
    SetFullScreenLayout(!fullScreenLayout_);
    // The switch changes the space left for the content, so a map on display is built again for
    // it.
    if (ActivePage() == TContentPage::Map && hooks.BuildMapPage) {
        hooks.BuildMapPage();
    }
}
