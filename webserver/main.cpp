// qorvLumetraxWebServer: serves the system's pages to browsers over HTTP or HTTPS.
// Started with "/RUNASSERVICE" (by its service wrapper) or without a display it runs
// headless, its status lines going to standard output; "/CONFIGURE" shows only the
// settings dialog.
#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <exception>

#include "datastore/common/program_names.h"
#include "datastore/sql/stored_run_bounds.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/quit_signals.h"
#include "unattended/command_line.h"
#include "webserver/core/web_server_core.h"
#include "webserver/core/web_settings.h"
#include "webserver/forms/main_form.h"
#include "webserver/forms/settings_dialog.h"

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    InitRegistryAndServiceNames();
    const TUnattendedCommandLine commandLine = TUnattendedCommandLine::Parse(argc, argv);
    const bool headless = PrepareUnattendedPlatform(commandLine);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("WebServer (QORV-Lumetrax)"));
    QApplication::setQuitOnLastWindowClosed(false);

    if (commandLine.Configure) {
        if (headless) {
            std::fputs("The settings dialog needs a display; edit the INI file beside the program.\n", stderr);
            return 0;
        }
        TWebServerPropDlg dialog(WebServerIniFile(), qorv::platform::ProgramFolder());
        dialog.exec();
        return 0;
    }

    TWebServerCore::Options options;
    options.ServiceMode = commandLine.RunAsService;
    options.EchoToStandardOutput = headless;
    TWebServerCore core(std::move(options));
    QObject::connect(&core, &TWebServerCore::QuitRequested, &application, [](int code) { QApplication::exit(code); });
    try {
        TServerMainForm form(core, headless ? TServerMainForm::TMode::Headless : TServerMainForm::TMode::Windowed);
        qorv::platform::InstallQuitSignalHandlers();
        // Stored queries under way end at once: the shutdown waits for their requests.
        qorv::platform::AddImmediateQuitAction([] { CancelAllStoredRuns(); });
        core.FormCreate();
        if (core.ListenFailed()) {
            // Running on without the port would look like a working server.
            std::fputs("The web server cannot listen on its port (see the log file); it ends.\n", stderr);
        } else {
            if (!headless) form.show();
            application.exec();
        }
    } catch (const std::exception& e) {
        if (!headless) QMessageBox::critical(nullptr, QStringLiteral("WebServer"), QString::fromLocal8Bit(e.what()));
        std::fprintf(stderr, "%s\n", e.what());
    }
    core.FormDestroy();
    return core.ExitCode();
}
