// QORVDataCollector: receives the loggers' data and stores it. Started with
// "/RUNASSERVICE" (by its service wrapper) or without a display it runs headless, its
// window existing but not shown and its status lines going to standard output;
// "/CONFIGURE" runs the settings dialog instead.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <exception>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "collector/core/main_form.h"
#include "collector/settings/settings_form.h"
#include "datastore/common/program_names.h"
#include "platform/process.h"
#include "platform/quit_signals.h"
#include "unattended/command_line.h"

namespace {

// The settings dialog is the only window of the run; closing it ends the program.
int RunSettingsDialog(QApplication& application) {
    qorv::platform::InstallQuitSignalHandlers();
    TSettingsForm settings(CollectorIniFile(), CollectorProgramPath(), TDialogQuestions::MessageBoxes());
    settings.FormCreate();
    settings.show();
    QObject::connect(&settings, &QDialog::finished, &application, [] { QCoreApplication::exit(0); });
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    InitRegistryAndServiceNames();
    const TUnattendedCommandLine commandLine = TUnattendedCommandLine::Parse(argc, argv);
    // The settings dialog is for a user: it needs a display (or a platform chosen by the caller).
    const bool headless = commandLine.Configure ? false : PrepareUnattendedPlatform(commandLine);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);

    if (commandLine.Configure) {
        return RunSettingsDialog(application);
    }

    TCollectorCore::Options options;
    options.ServiceMode = commandLine.RunAsService;
    options.EchoToStandardOutput = headless;
    options.Factories = DefaultCollectorWorkers();
    TCollectorCore core(std::move(options));
    int exitCode = 0;
    bool threadsEnded = true;
    try {
        TMainForm form(core);
        qorv::platform::InstallQuitSignalHandlers([&core] { core.Quit(0); });
        core.FormCreate();
        if (!headless) {
            form.show();
        }
        application.exec();
        threadsEnded = core.FormDestroy();
        exitCode = core.ExitCode();
    } catch (const std::exception& e) {
        if (!headless) {
            QMessageBox::critical(nullptr, QLatin1String(kApplicationTitle),
                                  QString::fromLocal8Bit(e.what()));
        }
        std::fprintf(stderr, "%s\n", e.what());
        threadsEnded = core.FormDestroy();
        exitCode = core.ExitCode();
    }
    if (!threadsEnded) {
        // A worker did not end in time: what was queued is saved; leave without freeing
        // what it still uses.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(exitCode);
    }
    return exitCode;
}
