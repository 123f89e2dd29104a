/*
 * Registers the tag configuration dialogs under the names by which they are opened, then calls the
 * registration functions of the subfolders. Dialogs run on request live on the stack until they
 * close. Launched windows outlive the factory that makes them, so the pickers write their results
 * into one static state instead of local variables. Opening a picker first loads that state from
 * the fixture.
 */
#include "desktop/tagconfig/tagconfig_components.h"

#include <QWidget>

#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/tagconfig/assets/asset_components.h"
#include "desktop/tagconfig/locations/location_components.h"
#include "desktop/tagconfig/parameters/parameters_dlg.h"
#include "desktop/tagconfig/parameters/parm_prop_dlg.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"
#include "desktop/tagconfig/setpoints/setpoint_components.h"
#include "desktop/tagconfig/tables/table_components.h"
#include "desktop/tagconfig/tagdialog/tagdialog_components.h"

namespace {

// The launched dialogs' outputs live as long as the launcher.
struct TLaunchedPickerState {
    // The pickers hold pointers to these fields, so the fields must not move or go away while a
    // window is open.
    int locationId = 0;
    int tagId = 0;
    int parameterId = 0;
    TTagSelection selection;
};

// The state is built on the first call and then shared by all launched pickers, so a later launch
// overwrites the location that an earlier one left.
TLaunchedPickerState& LaunchedState() {
    static TLaunchedPickerState state;
    return state;
}

constexpr int kLaunchedMultipleChoice = 3;

void RegisterTagConfigDialogs() {
    // The dialog is gone when the lambda returns. Only the result of Exec and what was written
    // through the request's pointers remain.
    DesktopDialogs().Register(QStringLiteral("TParametersDlg"), [](TDialogRequest& request) {
        TParametersDlg dialog(request.owner, request.database, request.objectId);
        return DialogRunner().Exec(dialog);
    });
}

void RegisterTagConfigWindows() {
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("parameters"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        // The null last argument means that a launched list has no caller's id to write to.
        return std::make_unique<TParametersDlg>(nullptr, fixture.database, nullptr);
    });
    catalog.Register(QStringLiteral("parameter_properties"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         return std::make_unique<TParmPropDlg>(nullptr, fixture.database, 2);
                     });
    catalog.Register(QStringLiteral("location_selector"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         TLaunchedPickerState& state = LaunchedState();
                         // Set on each launch, not once at registration, because the fixture is
                         // known only when the factory runs.
                         state.locationId = fixture.locationId;
                         return std::make_unique<TLocationSelectorDlg>(nullptr, fixture.database, &state.locationId,
                                                                       nullptr);
                     });
    catalog.Register(QStringLiteral("tag_selector"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        TLaunchedPickerState& state = LaunchedState();
        // Both ids are set before the dialog is built, as it receives pointers to them and may
        // read them in its constructor.
        state.locationId = fixture.locationId;
        state.tagId = fixture.tagId;
        return std::make_unique<TTagSelectorDlg>(nullptr, fixture.database, &state.locationId, &state.tagId,
                                                 QString(), nullptr, nullptr, false, true);
    });
    catalog.Register(QStringLiteral("tag_selector_multiple"),
                     [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
                         TLaunchedPickerState& state = LaunchedState();
                         state.locationId = fixture.locationId;
                         // Assigning a new selection drops what an earlier launch picked. The
                         // object keeps its address, so the pointer handed to the dialog below
                         // refers to the fresh one.
                         state.selection = TTagSelection(kLaunchedMultipleChoice);
                         auto dialog = std::make_unique<TTagSelectorDlg>(nullptr, fixture.database,
                                                                         &state.locationId, &state.tagId, QString(),
                                                                         nullptr, &state.selection, false, false);
                         // Replaces the title that the constructor may have set, so it has to
                         // follow construction.
                         dialog->setWindowTitle(QStringLiteral("Select the tag(s) to be included in the report"));
                         return dialog;
                     });
}

}  // namespace

// The subfolders' functions add to the same registries as the two local ones. TTablesDlg's lists
// and the table editors come in through RegisterTableComponents().
void RegisterTagConfigComponents() {
    RegisterTagConfigDialogs();
    RegisterTagConfigWindows();
    RegisterAssetPropertiesComponents();
    RegisterTableComponents();
    RegisterLocationComponents();
    RegisterTagDialogComponents();
    RegisterSetpointComponents();
}
