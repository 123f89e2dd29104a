#include "desktop/mainwindow/forms/quit_signal_close.h"

#include <QApplication>
#include <QWidget>

#include "datastore/sql/stored_run_bounds.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "platform/quit_signals.h"

void CloseMainWindowsOnQuitSignals() {
    qorv::platform::InstallQuitSignalHandlers([] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TVardelMainForm*>(window)) {
                form->RunCommand(QStringLiteral("ExitMenu"));
            }
        }
        // A dialog open at the time would keep the program running: its loop ends too.
        QCoreApplication::quit();
    });
    // A chart, report or unattended run under way on the main thread ends at once, so
    // the event loop gets to the quit.
    qorv::platform::AddImmediateQuitAction([] { CancelAllStoredRuns(); });
}
