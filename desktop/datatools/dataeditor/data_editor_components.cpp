/*
 * Makes the visual data editor reachable by name in two ways: as a modal dialog built from a
 * request, and as a launchable window built from a fixture. The dialog's result code goes back to
 * the requester, while the launched window is handed over to its caller. The second way first
 * writes the list of tags to edit into the database, which the editor reads when it is
 * constructed.
 */
#include "desktop/datatools/dataeditor/data_editor_components.h"

#include <QWidget>

#include "datastore/common/date_time.h"
#include "datastore/sql/connection.h"
#include "desktop/datatools/dataeditor/data_editor_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"

namespace {

int ShowDataEditorDlg(TDialogRequest& request) {
    // The dialog lives on the stack, so it is gone when Exec has returned.
    TDataEditorDlg dialog(request.owner, request.database, request.navTree, request.locationId, request.periodStart,
                          request.periodEnd, request.flag, request.locationRights);
    return DialogRunner().Exec(dialog);
}

}  // namespace

void RegisterDataEditorComponents() {
    DesktopDialogs().Register(QStringLiteral("TDataEditorDlg"), &ShowDataEditorDlg);
    // The fixture's values lie in the day before today; its tag is listed to edit.
    LaunchableWindows().Register(
        QStringLiteral("visual_data_editor"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
            // Clears the location's list first, so that a repeated launch leaves one row and not a
            // duplicate for the tag.
            fixture.database->Execute(
                QStringLiteral("DELETE FROM DATAEDITORTAGS WHERE DATAEDITORID=%1").arg(fixture.locationId));
            fixture.database->Execute(
                QStringLiteral("INSERT INTO DATAEDITORTAGS (DATAEDITORID, TAGID, TAGMODE) VALUES (%1, %2, 0)")
                    .arg(fixture.locationId)
                    .arg(fixture.tagId));
            // Must come after both statements, because the constructor already loads the stored
            // lists. There is no owner and no location tree, and full rights are given.
            return std::make_unique<TDataEditorDlg>(nullptr, fixture.database, nullptr, fixture.locationId,
                                                    Today() - 1, Today(), true);
        });
}
