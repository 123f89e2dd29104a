/*
 * Makes the value dialog reachable in two ways: by name through the desktop's dialog registry, and
 * as windows that can be launched on their own. A dialog request brings its own tag, while the
 * launched windows take theirs from the fixture or from a constant.
 */
#include "desktop/datatools/setvalue/set_value_components.h"

#include <QListWidget>
#include <QWidget>

#include "desktop/datatools/setvalue/set_value_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

int ShowSetValueDlg(TDialogRequest& request) {
    // The dialog cannot work without a tag, so a request without an object id ends with -1 before
    // one is built.
    if (!request.objectId) {
        return -1;
    }
    TSetValueDlg dialog(request.owner, request.database, request.locationId, *request.objectId);
    return DialogRunner().Exec(dialog);
}

// The product tag of the tag configuration rows (a state list of a product table).
constexpr int kLaunchProductTagId = 1202;

}  // namespace

void RegisterSetValueComponents() {
    DesktopDialogs().Register(QStringLiteral("TSetValueDlg"), &ShowSetValueDlg);
    TWindowCatalog& catalog = LaunchableWindows();
    catalog.Register(QStringLiteral("set_value"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        return std::make_unique<TSetValueDlg>(nullptr, fixture.database, fixture.locationId, fixture.tagId);
    });
    catalog.Register(QStringLiteral("set_value_state"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        auto dialog = std::make_unique<TSetValueDlg>(nullptr, fixture.database, 102, kLaunchProductTagId);
        // Selecting a row runs stateBoxClick through currentRowChanged, so the window opens with
        // that state's density inputs already filled.
        dialog->stateBox->setCurrentRow(0);
        return dialog;
    });
}
