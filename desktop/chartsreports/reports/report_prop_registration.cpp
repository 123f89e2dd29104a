/*
 * Makes the report definition editor available under two names: as a modal dialog for the desktop,
 * and as a launchable window that shows a sample report. RegisterReportDefinitionEditor has to run
 * before either name can be found. The dialog route works on a local copy of the report id and
 * hands it back on OK. The window route first saves a sample definition, then opens the editor on
 * the id that the save returned.
 */
#include "desktop/chartsreports/reports/report_prop_registration.h"

#include <QWidget>
#include <memory>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "desktop/chartsreports/reports/report_definition_saver.h"
#include "desktop/chartsreports/reports/report_prop_dlg.h"
#include "desktop/chartsreports/reports/report_stylesheets.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

int ShowReportPropDlg(TDialogRequest& request) {
    // A request without an objectId starts with id 0. The variable is declared before the dialog,
    // which keeps its address, so it outlives the dialog.
    int reportId = request.objectId ? *request.objectId : 0;
    TReportPropDlg dialog(request.owner, request.database, request.navTree, &reportId, request.locationId,
                          request.periodStart, request.periodEnd, request.groupBy, request.viewMode,
                          request.locationPath, request.flag);
    const int result = DialogRunner().Exec(dialog);
    // After Cancel the caller's id stays as it was.
    if (result == QDialog::Accepted && request.objectId) {
        *request.objectId = reportId;
    }
    return result;
}

// Static because the dialog stores this address and the launched window lives on after the lambda
// that created it has returned. Launching again overwrites the same variable.
int& LaunchedReportId() {
    static int reportId = 0;
    return reportId;
}

}  // namespace

void RegisterReportDefinitionEditor() {
    DesktopDialogs().Register(QStringLiteral("TReportPropDlg"), &ShowReportPropDlg);
    LaunchableWindows().Register(
        QStringLiteral("report_properties"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
            // A daily report of the launcher's location, saved each time (the database may be new).
            TReportDefinitionDraft draft;
            draft.LocationId = fixture.locationId;
            draft.Name = QStringLiteral("Daily values");
            draft.ContentType = QStringLiteral("text/html");
            draft.DisplayRight = 0x0F;
            draft.Stylesheet = DesignReportStylesheet();
            AddReportQuery(draft, {QStringLiteral("Values"),
                                   QStringLiteral("SELECT M.TIMEOFMEASUREMENT, T.TAGNAME, M.MEASUREDVALUE\r\nFROM "
                                                  "MEASUREMENTS M INNER JOIN TAGS T ON T.TAGID=M.TAGID\r\nWHERE "
                                                  "T.LOCID=:locationID"),
                                   60, 5, 0});
            QString error;
            LaunchedReportId() = SaveReportDefinition(fixture.database, draft, {}, error);
            const TDateTime today = Today();
            // A TDateTime counts days, so today - 1 to today is a period of one day.
            return std::make_unique<TReportPropDlg>(nullptr, fixture.database, nullptr, &LaunchedReportId(),
                                                    fixture.locationId, today - 1, today, 0, 0, QString(), true);
        });
}
