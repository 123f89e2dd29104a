#include "desktop/map/map_components.h"

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/map/map_page.h"
#include "desktop/map/requests/map_requests.h"

namespace {

// The page with its request handler and the report XML of self-refreshing report frames.
void AttachMapPage(TVardelMainForm& form) {
    TMapPage::Attach(form);
    TMapPage* page = TMapPage::Of(form);
    page->actionHandler = [&form, page](const QString& actionText) {
        TMapRequestHost host;
        // The hook reports a failed rebuild in the status line.
        host.rebuild = [&form] {
            if (form.hooks.BuildMapPage) {
                form.hooks.BuildMapPage();
            }
        };
        host.printPage = [page] { page->Print(); };
        return HandleMapAction(form, actionText, host);
    };
    page->reportXmlWriter = [&form](int reportId, QString& xml) { return WriteMapReportXml(form, reportId, xml); };
}

}  // namespace

void RegisterMapComponents() {
    RegisterMainFormExtension(QStringLiteral("map page"), &AttachMapPage);
}
