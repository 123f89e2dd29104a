/*
 * Registers the setpoint dialog under its name for requests, and the dialog and both coordinate
 * editors as windows that can be launched on their own. Requested dialogs live on the stack and
 * run to their result, while launched ones are handed over without an owner widget.
 */
#include "desktop/tagconfig/setpoints/setpoint_components.h"

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"
#include "desktop/tagconfig/setpoints/setpoint_dlg.h"

namespace {

// The launched coordinate editors' values live as long as the launcher.
double& LaunchedCoordinate(bool latitude) {
    // The editor keeps a pointer to its value, so the value must outlive the factory call. Being
    // static, it also carries an accepted edit over to the next launch of the same editor.
    static double latitudeValue = -33.5, longitudeValue = 151.2093;
    return latitude ? latitudeValue : longitudeValue;
}

void RegisterLaunchedCoordinateEditor(const QString& name, bool latitude) {
    LaunchableWindows().Register(name, [latitude](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TEditWGS84Dlg>(nullptr, &LaunchedCoordinate(latitude), latitude);
    });
}

}  // namespace

void RegisterSetpointComponents() {
    DesktopDialogs().Register(QStringLiteral("TSetpointDlg"), [](TDialogRequest& request) {
        // A request without an object id opens the dialog for tag id 0.
        TSetpointDlg dialog(request.owner, request.database, request.objectId ? *request.objectId : 0);
        return DialogRunner().Exec(dialog);
    });
    LaunchableWindows().Register(QStringLiteral("setpoints"),
                                 [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                                     return std::make_unique<TSetpointDlg>(nullptr, fixture.database, fixture.tagId);
                                 });
    RegisterLaunchedCoordinateEditor(QStringLiteral("latitude_editor"), true);
    RegisterLaunchedCoordinateEditor(QStringLiteral("longitude_editor"), false);
}
