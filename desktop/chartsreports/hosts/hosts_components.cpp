/*
 * Makes the report host dialogs available to the desktop: the host list opens by name through the
 * dialog registry, and both dialogs can be launched on their own from the window catalog. The
 * launched ones work on a fixture database, where LaunchedFtpHostId tries to provide a host to
 * show.
 */
#include "desktop/chartsreports/hosts/hosts_components.h"

#include <QWidget>
#include <memory>

#include "desktop/chartsreports/hosts/host_prop_dlg.h"
#include "desktop/chartsreports/hosts/report_host_store.h"
#include "desktop/chartsreports/hosts/report_hosts_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "reportengine/delivery/host_types.h"

namespace {

int ShowReportHostsDlg(TDialogRequest& request) {
    TReportHostsDlg dialog(request.owner, request.database, request.objectId);
    return DialogRunner().Exec(dialog);
}

// The launched windows show an FTP host of the fixture database, added on first use.
int LaunchedFtpHostId(const TLaunchFixture& fixture) {
    const QString name = QStringLiteral("Archive FTP");
    // Looked up by exact name, so a later launch on the same database finds the row instead of
    // adding another.
    for (const TReportHostRow& host : ListReportHosts(fixture.database)) {
        if (host.Name == name) {
            return host.Id;
        }
    }
    TReportHostRow host;
    host.Name = name;
    host.Type = htFtpPassive;
    host.Address = QStringLiteral("ftp://127.0.0.1:2121/reports");
    host.UserCode = QStringLiteral("reports");
    host.Password = QStringLiteral("launcher");
    try {
        return SaveReportHost(fixture.database, host);
    } catch (const std::exception&) {
        // With 0 the properties dialog opens as for a new host.
        return 0;
    }
}

}  // namespace

void RegisterReportHostComponents() {
    DesktopDialogs().Register(QStringLiteral("TReportHostsDlg"), &ShowReportHostsDlg);
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("report_hosts"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         // The returned id is not needed here. The call is made for the row it
                         // adds, and before the dialog is built, so that the list can already hold
                         // it.
                         LaunchedFtpHostId(fixture);
                         return std::make_unique<TReportHostsDlg>(nullptr, fixture.database, nullptr);
                     });
    catalog.Register(
        QStringLiteral("host_properties"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
            return std::make_unique<THostPropDlg>(nullptr, fixture.database, LaunchedFtpHostId(fixture));
        });
}
