/*
 * Makes the import wizard reachable in two ways: as a modal dialog run for a request, and as a
 * window that can be launched without a user's file. The second way writes a small sample file,
 * lets the wizard load it and deletes it again.
 */
#include "desktop/datatools/import/import_components.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include "desktop/datatools/import/import_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "platform/atomic_file.h"

namespace {

int ShowImportDlg(TDialogRequest& request) {
    // The constructor already reads the file and reports a failure itself, so here the dialog is
    // only skipped, without a second message.
    TImportDlg dialog(request.owner, request.fileName, request.locationId, request.database);
    if (dialog.OpenFailed())
        return QDialog::Rejected;
    return DialogRunner().Exec(dialog);
}

// A small data file of the kind the wizard reads: names and units rows, semicolons,
// comma decimals.
QString WriteImportSample() {
    // The process id keeps programs running side by side from overwriting each other's sample.
    const QString path = QDir::temp().filePath(
        QStringLiteral("qorv-import-sample-%1.csv").arg(QCoreApplication::applicationPid()));
    QByteArray text = "Time;Level;Flow;Wind\r\n;m;m3/h;\xC2\xB0\r\n";
    // Hour 5, for example, gives the values 15,5 and 115 and 75.
    for (int hour = 0; hour < 24; ++hour)
        text += QStringLiteral("2026/17/12 %1:00:00;%2,5;%3;%4\r\n")
                    .arg(hour, 2, 10, QLatin1Char('0'))
                    .arg(10 + hour)
                    .arg(100 + 3 * hour)
                    .arg((hour * 15) % 360)
                    .toUtf8();
    qorv::platform::WriteFileAtomically(path, text);
    return path;
}

}  // namespace

void RegisterImportComponents() {
    DesktopDialogs().Register(QStringLiteral("TImportDlg"), &ShowImportDlg);
    LaunchableWindows().Register(QStringLiteral("import_wizard"), [](const TLaunchFixture& fixture) -> std::unique_ptr<QWidget> {
        const QString sample = WriteImportSample();
        auto dialog = std::make_unique<TImportDlg>(nullptr, sample, fixture.locationId, fixture.database);
        // The wizard has read the whole file.
        QFile::remove(sample);
        return dialog;
    });
}
