#include "desktop/mainwindow/forms/quit_signal_close.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "datastore/sql/stored_run_bounds.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "platform/quit_signals.h"

void CloseMainWindowsOnQuitSignals() {
    qorv::platform::InstallQuitSignalHandlers([] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TVardelMainForm*>(window)) {
                form->RequestQuit();
            }
        }
        // A dialog open at the time would keep the program running: it closes as if
        // cancelled. quit() alone does not end the dialogs of the start-up (the login),
        // which run before the program's own event loop.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
                dialog->done(QDialog::Rejected);
            }
        }
        QCoreApplication::quit();
    });
    // A chart, report or unattended run under way on the main thread ends at once, so
    // the event loop gets to the quit.
    qorv::platform::AddImmediateQuitAction([] { CancelAllStoredRuns(); });
}
