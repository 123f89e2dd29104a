// qorvLumetrax: the desktop program. Arguments are name=value pairs (USER, PASSWORD,
// KIOSK, FULLSCREEN, LOCATION, BACKGROUND), joined by "&" or given one per argument.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <clocale>

#include "datastore/common/program_names.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/forms/quit_signal_close.h"
#include "desktop/mainwindow/startup/command_line_arguments.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "unattended/command_line.h"

namespace {

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

int main(int argc, char** argv) {
    // Copy the arguments, then blank the password in the process's own memory: the copy
    // serves the start after a memory exit.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    BlankPasswordArguments(argc, argv);

    qorv::platform::UseCachedTimeZone();
    PrepareUnattendedPlatform(TUnattendedCommandLine());
    // The web engine of the pages shares its drawing contexts with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    InitRegistryAndServiceNames();
    QApplication::setApplicationDisplayName(ProductDisplayName);
    const QString icon = QDir(qorv::platform::ProgramFolder())
                             .filePath(QFileInfo(qorv::platform::ProgramFile()).completeBaseName() + ".ico");
    if (QFileInfo::exists(icon)) {
        QApplication::setWindowIcon(QIcon(icon));
    }
    RegisterDesktopComponents();
    CloseMainWindowsOnQuitSignals();

    TMainFormOptions options;
    options.commandLine = TCommandLineArguments::JoinArguments(arguments.mid(1));
    QStringList quoted;
    for (const QString& argument : arguments) {
        quoted << Quoted(argument);
    }
    options.restartCommandLine = quoted.join(QLatin1Char(' '));
    TVardelMainForm form(options);
    form.FormCreate();
    // SIGTERM during the start (at the login, say) ends the program there.
    if (form.StartFailed() || form.QuitRequested()) {
        form.FormDestroy();
        return 0;
    }
    form.show();
    const int code = application.exec();
    form.FormDestroy();
    return code;
}
