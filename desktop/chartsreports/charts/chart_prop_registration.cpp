/*
 * Connects the chart properties dialog to the desktop's dialog registry and offers two chart
 * windows to the launcher. A registry request becomes a TChartPropDlg run to its end, and the
 * chart id travels back through the request. The launcher factories fill the same small sample
 * draft: one saves it and builds the properties dialog on the resulting id, the other hands the
 * unsaved draft to the chart editor. Both keep what their dialogs point to in one static state,
 * because the returned windows outlive the factory calls.
 */
#include "desktop/chartsreports/charts/chart_prop_registration.h"

#include <QWidget>
#include <memory>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/charts/chart_definition_rules.h"
#include "desktop/chartsreports/charts/chart_definition_saver.h"
#include "desktop/chartsreports/charts/chart_editor_dlg.h"
#include "desktop/chartsreports/charts/chart_prop_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

// The dialog works on a local copy of the id, 0 when the request carries none. The copy goes back
// only after Accepted, so a cancelled dialog leaves the caller's id as it was.
int ShowChartPropDlg(TDialogRequest& request) {
    int chartId = request.objectId ? *request.objectId : 0;
    TChartPropDlg dialog(request.owner, request.database, request.navTree, &chartId, request.locationId,
                         request.periodStart, request.periodEnd, request.flag);
    const int result = DialogRunner().Exec(dialog);
    if (result == QDialog::Accepted && request.objectId) {
        *request.objectId = chartId;
    }
    return result;
}

// A small chart of the launcher's location: one query of its measurements feeding a
// line, saved each time the window is made (the fixture's database may be new).
struct TLaunchedChartState {
    int chartId = 0;
    std::unique_ptr<TChartDefinitionDraft> editorDraft;
};

TLaunchedChartState& LaunchedChart() {
    static TLaunchedChartState state;
    return state;
}

// Expects a fresh draft: the series is bound to query index 0, which is the query added here only
// if the draft held none before.
void FillLaunchedDraft(TChartDefinitionDraft& draft, int locationId) {
    draft.LocationId = locationId;
    draft.Name = QStringLiteral("Levels");
    draft.Description = QStringLiteral("The measured values of the location");
    draft.DisplayRight = 0x0F;
    AddDraftQuery(draft, QStringLiteral("Values"),
                  QStringLiteral("SELECT M.TIMEOFMEASUREMENT, M.MEASUREDVALUE\r\nFROM MEASUREMENTS M INNER JOIN TAGS T "
                                 "ON T.TAGID=M.TAGID\r\nWHERE T.LOCID=:locationID AND M.TIMEOFMEASUREMENT>=:startOfPeriod "
                                 "AND M.TIMEOFMEASUREMENT<:endOfPeriod\r\nORDER BY M.TIMEOFMEASUREMENT"),
                  60, 0);
    TChartSeries series;
    series.Name = QStringLiteral("Series1");
    series.Title = QStringLiteral("Level");
    draft.Chart.Title = QStringLiteral("Levels");
    draft.Chart.Bottom.DateTime = true;
    draft.Chart.Series.append(series);
    BindSeries(draft, series.Name, 0);
}

}  // namespace

void RegisterChartDefinitionEditor() {
    DesktopDialogs().Register(QStringLiteral("TChartPropDlg"), &ShowChartPropDlg);
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("chart_properties"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        TLaunchedChartState& state = LaunchedChart();
        TChartDefinitionDraft draft;
        FillLaunchedDraft(draft, fixture.locationId);
        QString error;
        state.chartId = SaveChartDefinition(fixture.database, draft, error);
        // The period runs from two days back to one day ahead; the sample query leaves out the end
        // itself with <:endOfPeriod.
        const TDateTime today = Today();
        return std::make_unique<TChartPropDlg>(nullptr, fixture.database, nullptr, &state.chartId,
                                               fixture.locationId, today - 2, today + 1, false);
    });
    catalog.Register(QStringLiteral("chart_editor"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        TLaunchedChartState& state = LaunchedChart();
        // The state owns the draft and the editor gets a bare pointer. This assignment destroys
        // the draft of the previous launch, so no window may still be using it.
        state.editorDraft = std::make_unique<TChartDefinitionDraft>();
        FillLaunchedDraft(*state.editorDraft, fixture.locationId);
        auto dialog = std::make_unique<TChartEditorDlg>(nullptr, fixture.database, state.editorDraft.get());
        dialog->SeriesList->setCurrentRow(0);
        dialog->Pages->setCurrentIndex(2);
        return dialog;
    });
}
