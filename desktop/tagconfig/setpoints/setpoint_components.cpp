#include "desktop/tagconfig/setpoints/setpoint_components.h"

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/setpoints/setpoint_dlg.h"

void RegisterSetpointComponents() {
    DesktopDialogs().Register(QStringLiteral("TSetpointDlg"), [](TDialogRequest& request) {
        TSetpointDlg dialog(request.owner, request.database, request.objectId ? *request.objectId : 0);
        return DialogRunner().Exec(dialog);
    });
}
