/*
 * Connects the search dialog to each main window through an extension that handles the SearchMenu
 * command, running the dialog on that window's tree, rights and stored criteria.
 */
#include "desktop/search/search_components.h"

#include <QDialog>

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/search/search_dialog.h"

namespace {

// The tags a user may see on some page of a location.
TLocationSearch::TTagVisible TagVisibleTo(const TVardelMainForm& form) {
    // The form is captured by reference, so the callback must not outlive it.
    return [&form](int locationId, int displayRight) {
        return form.HasLocationDisplayRight(locationId, displayRight, 15);
    };
}

void SearchMenuClick(TVardelMainForm& form) {
    if (!form.database) {
        return;
    }
    TSearchDlg dialog(&form, form.database.get(), form.NavTree, form.locationRights, &form.searchInfo,
                      TagVisibleTo(form));
    // A cancelled dialog leaves the page as it is.
    if (DialogRunner().Exec(dialog) == QDialog::Accepted && form.hooks.ContentPageChange) {
        form.hooks.ContentPageChange();
    }
}

}  // namespace

void RegisterSearchComponents() {
    RegisterMainFormExtension(QStringLiteral("search"), [](TVardelMainForm& form) {
        form.SetCommandHandler(QStringLiteral("SearchMenu"), [&form] { SearchMenuClick(form); });
    });
}
