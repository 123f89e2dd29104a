// qorvLumetraxBackup: backs up the database on a schedule, deletes old rows when asked
// to and compacts an SQLite database after an unclean stop. Started with
// "/RUNASSERVICE" (by its service wrapper) or without a display it runs headless, its
// status lines going to standard output; "/CONFIGURE" shows only its settings dialog.
#include <QApplication>
#include <clocale>

#include "backupserver/core/backup_server.h"
#include "backupserver/forms/main_form.h"
#include "backupserver/forms/settings_form.h"
#include "datastore/common/program_names.h"
#include "platform/process.h"
#include "platform/quit_signals.h"
#include "unattended/command_line.h"
#include "unattended/program_files.h"

int main(int argc, char** argv) {
    const TUnattendedCommandLine commandLine = TUnattendedCommandLine::Parse(argc, argv);
    qorv::platform::UseCachedTimeZone();
    InitRegistryAndServiceNames();
    const bool headless = commandLine.Configure ? false : PrepareUnattendedPlatform(commandLine);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QLatin1String(kBackupServerTitle));

    if (commandLine.Configure) {
        TSettingsForm settings(TProgramFiles::OfThisProgram(), TDialogQuestions::MessageBoxes());
        settings.FormCreate(Now());
        settings.show();
        QObject::connect(&settings, &QDialog::finished, &application, [] { QCoreApplication::exit(0); });
        return application.exec();
    }

    QApplication::setQuitOnLastWindowClosed(false);
    TBackupServer::Options options;
    options.EchoToStandardOutput = headless;
    options.Memory.ServiceMode = commandLine.RunAsService;
    TBackupServer server(std::move(options));
    TMainForm form(server);
    qorv::platform::InstallQuitSignalHandlers([&server] {
        server.RequestStop();
        QCoreApplication::quit();
    });
    server.FormCreate();
    if (!headless) {
        form.show();
    }
    // A stop that came during the start (a compaction's waits) ends the program now.
    if (!server.StopRequested()) {
        application.exec();
    }
    server.FormDestroy();
    return server.ExitCode();
}
