/*
 * Connects the services code to the application at startup: new windows get their service control
 * through Attach, and both dialogs can be opened on their own. The launched dialogs have no owner
 * and ignore the fixture, since they need only an output and a display name.
 */
#include "desktop/services/services_components.h"

#include <QWidget>

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/services/service_control.h"
#include "desktop/services/service_dialogs.h"

namespace {

// The dialogs' outputs live as long as the launcher.
int launchedStartMode = 0;
// Keeps its last value between launches, whereas the start dialog resets its mode each time.
bool launchedRemove = false;

}  // namespace

void RegisterServicesComponents() {
    RegisterMainFormExtension(QStringLiteral("services"), &TServiceControl::Attach);
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("service_start"), [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TServiceStartDlg>(nullptr, &launchedStartMode,
                                                  QStringLiteral("QORV-Lumetrax Report Scheduler"));
    });
    catalog.Register(QStringLiteral("service_stop"), [](const TLaunchFixture&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TStopServiceDlg>(nullptr, &launchedRemove,
                                                 QStringLiteral("QORV-Lumetrax Report Scheduler"));
    });
}
