/*
 * Makes the charts and reports dialogs available to the rest of the desktop and to the launcher.
 * One function registers the report tag selector for dialog requests, adds this file's launchable
 * windows and then calls the registrations of the report hosts, the chart editor and the report
 * editor. The window factories return dialogs that are still to be shown, and these hold pointers
 * to their inputs and outputs, so all such values live in one static state object.
 */
#include "desktop/chartsreports/chartsreports_components.h"

#include <QWidget>
#include <memory>

#include "datastore/common/date_time.h"
#include "datastore/common/report_parameter.h"
#include "desktop/chartsreports/charts/chart_prop_registration.h"
#include "desktop/chartsreports/dialogs/chart_qry_dlg.h"
#include "desktop/chartsreports/dialogs/chart_tag_selector_dlg.h"
#include "desktop/chartsreports/dialogs/rep_parm_prop_dlg.h"
#include "desktop/chartsreports/dialogs/report_tag_selector_dlg.h"
#include "desktop/chartsreports/hosts/hosts_components.h"
#include "desktop/chartsreports/reports/report_prop_registration.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

// The dialog gets the address of the request's own locationId, so a location it stores there
// reaches the caller whatever result is returned. An empty caption leaves the dialog's own title
// in place.
int ShowReportTagSelectorDlg(TDialogRequest& request) {
    TReportTagSelectorDlg dialog(request.owner, request.database, &request.locationId, request.filter,
                                 request.navTree, request.parameters, request.flag);
    if (!request.caption.isEmpty()) {
        dialog.setWindowTitle(request.caption);
    }
    return DialogRunner().Exec(dialog);
}

// The launched dialogs' inputs and outputs live as long as the launcher.
struct TLaunchedChartsReportsState {
    QString queryName = QStringLiteral("Measurements");
    QString querySql = QStringLiteral(
        "SELECT M.TIMEOFMEASUREMENT, T.TAGNAME, M.MEASUREDVALUE\n"
        "FROM MEASUREMENTS M INNER JOIN TAGS T ON T.TAGID=M.TAGID\n"
        "WHERE T.LOCID=:locationID AND M.TIMEOFMEASUREMENT>=:startOfPeriod AND M.TIMEOFMEASUREMENT<:endOfPeriod\n"
        "ORDER BY M.TIMEOFMEASUREMENT, T.TAGNAME");
    int baseTimeout = 60;
    int dayTimeout = 5;
    // In TChartQryDlg this bit ticks "Prohibit empty dataset" and leaves the CSV box clear.
    int queryFlags = 0x10;
    QList<TReportParameter*> queryParameters;
    int locationId = 0;
    std::unique_ptr<TReportParameter> parameter;
    // Bare pointers to the objects that ownedParameters holds, because the selector takes a list
    // of pointers. The two must be filled and emptied together.
    QList<TReportParameter*> linkedParameters;
    std::vector<std::unique_ptr<TReportParameter>> ownedParameters;
    TTagSelection axes[kChartAxes];
};

// Created on first use and kept until the program ends, so a factory can hand out addresses of its
// members.
TLaunchedChartsReportsState& LaunchedChartsReports() {
    static TLaunchedChartsReportsState state;
    return state;
}

void RegisterChartsReportsWindows() {
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("query_editor"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        TLaunchedChartsReportsState& state = LaunchedChartsReports();
        const TDateTime today = Today();
        // An accepted dialog writes name, SQL, time-outs and flags back into the state, so the
        // next launch starts from those values and not from the initial ones. The SQL is already
        // run while the dialog is being constructed, so the fixture's database must be ready by
        // then.
        return std::make_unique<TChartQryDlg>(nullptr, fixture.database, nullptr, &state.queryName, &state.querySql,
                                              &state.baseTimeout, &state.dayTimeout, fixture.locationId, today - 2,
                                              today + 1, &state.queryParameters, &state.queryFlags);
    });
    // "parameter_properties" is the tag configuration's parameter and unit dialog.
    catalog.Register(QStringLiteral("report_parameter_properties"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         TLaunchedChartsReportsState& state = LaunchedChartsReports();
                         // Each launch starts from the same values. The dialog edits the object
                         // through a bare pointer while the state owns it; assigning the new one
                         // destroys that of the previous launch.
                         state.parameter = std::make_unique<TReportParameter>(
                             QStringLiteral("TAGCODE1"), TReportParameter::ptString, QStringLiteral("T1001"),
                             QStringLiteral("The tag of the first curve"));
                         return std::make_unique<TRepParmPropDlg>(nullptr, fixture.database, nullptr,
                                                                  fixture.locationId, state.parameter.get(), false);
                     });
    catalog.Register(QStringLiteral("chart_tag_selector"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         TLaunchedChartsReportsState& state = LaunchedChartsReports();
                         // The location is set anew for every launch, since the dialog gets a
                         // pointer to it and may have changed it. The axis selections are not
                         // reset and carry over whatever an earlier launch left in them.
                         state.locationId = fixture.locationId;
                         // The axes go in the order left top, left bottom, right top, right
                         // bottom, as in the new-chart wizard.
                         return std::make_unique<TChartTagSelectorDlg>(nullptr, fixture.database, &state.locationId,
                                                                       &state.axes[0], &state.axes[1],
                                                                       &state.axes[2], &state.axes[3], nullptr, false);
                     });
    catalog.Register(QStringLiteral("report_tag_selector"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         TLaunchedChartsReportsState& state = LaunchedChartsReports();
                         state.locationId = fixture.locationId;
                         // The bare pointers go first, so the list never refers to parameters that
                         // the next line destroys.
                         state.linkedParameters.clear();
                         state.ownedParameters.clear();
                         // The samples cover a required text parameter, an optional integer one,
                         // both with a linked tag name, and an optional one with neither value nor
                         // tag.
                         const struct {
                             const char *name, *value, *tagName;
                             int type;
                             bool required;
                         } parameters[] = {{"TAGCODE1", "T1001", "Level", TReportParameter::ptString, true},
                                           {"TAGID2", "1002", "Counter", TReportParameter::ptInteger, false},
                                           {"OptionalTag", "", "", TReportParameter::ptString, false}};
                         for (const auto& p : parameters) {
                             // The constructor takes the type before the value, unlike the table's
                             // column order. The description is derived from the name, as in
                             // "Input TAGID2".
                             auto parameter = std::make_unique<TReportParameter>(
                                 QLatin1String(p.name), p.type, QLatin1String(p.value),
                                 QStringLiteral("Input %1").arg(QLatin1String(p.name)), p.required);
                             parameter->LinkedTagName = QLatin1String(p.tagName);
                             // The address has to be taken before the move below, which leaves
                             // `parameter` null. It stays valid when the vector grows, because
                             // only the owning pointers move and not the objects.
                             state.linkedParameters.append(parameter.get());
                             state.ownedParameters.push_back(std::move(parameter));
                         }
                         auto dialog = std::make_unique<TReportTagSelectorDlg>(
                             nullptr, fixture.database, &state.locationId, QString(), nullptr,
                             &state.linkedParameters, false);
                         dialog->setWindowTitle(QStringLiteral("Link report parameters to tags"));
                         return dialog;
                     });
}

}  // namespace

// The "TChartPropDlg" entry and the two chart windows come from RegisterChartDefinitionEditor;
// only the tag selector's entry is made here directly.
void RegisterChartsReportsComponents() {
    DesktopDialogs().Register(QStringLiteral("TReportTagSelectorDlg"), &ShowReportTagSelectorDlg);
    RegisterChartsReportsWindows();
    RegisterReportHostComponents();
    RegisterChartDefinitionEditor();
    RegisterReportDefinitionEditor();
}
