/*
 * Fills the window catalog with builders for the main window and its dialogs, and hooks the
 * location tree and the tags grid into the main form. Each builder turns a launch fixture into a
 * widget: the main windows go through one helper that passes the login as a command line, while
 * the login dialogs are constructed directly on the fixture's database. Both login builders hand
 * out pointers to the same two variables and the same empty argument object.
 */
#include "desktop/mainwindow/forms/main_window_components.h"

#include <QWidget>

#include "datastore/sql/connection.h"
#include "desktop/mainwindow/forms/about_box.h"
#include "desktop/mainwindow/forms/login_dialog.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/mainwindow/startup/command_line_arguments.h"
#include "desktop/mainwindow/tags/tags_grid.h"
#include "desktop/mainwindow/tree/location_tree.h"

namespace {

// Opens the window as the program does, logged in from the command line.
std::unique_ptr<QWidget> MainWindow(const QString& user, const QString& password, const QString& extra) {
    TMainFormOptions options;
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the user name
    // stays as typed. User "ann" with password "pw" gives USER=ann&PASSWORD="pw". The extra text
    // is appended unchanged and has to bring its own leading "&".
    options.commandLine = QStringLiteral("USER=%1&PASSWORD=\"%2\"").arg(user, password) + extra;
    auto form = std::make_unique<TVardelMainForm>(options);
    form->FormCreate();
    return form;
}

// The dialogs' outputs live as long as the launcher.
int dialogUserId = 0;
int dialogUserRole = 0;
const TCommandLineArguments noArguments;

}  // namespace

void RegisterMainWindowComponents() {
    RegisterMainFormExtension(QStringLiteral("location tree"), &TLocationTree::Attach);
    RegisterMainFormExtension(QStringLiteral("tags grid"), &TTagsGrid::Attach);
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("main_window_administrator"), [](const TLaunchFixture& f) {
        return MainWindow(f.administratorName, f.administratorPassword, QString());
    });
    catalog.Register(QStringLiteral("main_window_view_only"), [](const TLaunchFixture& f) {
        return MainWindow(f.viewerName, f.viewerPassword, QString());
    });
    catalog.Register(QStringLiteral("main_window_kiosk"), [](const TLaunchFixture& f) {
        return MainWindow(f.viewerName, f.viewerPassword, QStringLiteral("&KIOSK=L101&BACKGROUND=D0E8FF"));
    });
    catalog.Register(QStringLiteral("login"), [](const TLaunchFixture& f) -> std::unique_ptr<QWidget> {
        return std::make_unique<TloginDlg>(nullptr, f.database, &noArguments, &dialogUserId, &dialogUserRole, false);
    });
    catalog.Register(QStringLiteral("change_password"), [](const TLaunchFixture& f) -> std::unique_ptr<QWidget> {
        // The dialog receives pointers to these variables, so they are given their values before
        // it is constructed.
        dialogUserId = 1;
        dialogUserRole = 1;
        return std::make_unique<TloginDlg>(nullptr, f.database, &noArguments, &dialogUserId, &dialogUserRole, true);
    });
    catalog.Register(QStringLiteral("about"),
                     [](const TLaunchFixture&) -> std::unique_ptr<QWidget> { return std::make_unique<TAboutBox>(nullptr); });
}
