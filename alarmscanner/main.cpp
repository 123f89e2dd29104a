// qorvLumetraxAlarm: checks the tags' values against their limits about every 30 s and
// keeps one messenger alarm per tag and limit. Started with "/RUNASSERVICE" (by its
// service wrapper) or without a display it runs headless, its status lines going to
// standard output; it has no settings dialog, so "/CONFIGURE" ends it at once.
#include <QApplication>
#include <clocale>

#include "alarmscanner/alarm_scanner.h"
#include "alarmscanner/check_form.h"
#include "platform/process.h"
#include "platform/quit_signals.h"
#include "unattended/command_line.h"

int main(int argc, char** argv) {
    const TUnattendedCommandLine commandLine = TUnattendedCommandLine::Parse(argc, argv);
    if (commandLine.Configure) {
        return 0;
    }
    qorv::platform::UseCachedTimeZone();
    const bool headless = PrepareUnattendedPlatform(commandLine);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QLatin1String(kAlarmScannerTitle));
    QApplication::setQuitOnLastWindowClosed(false);

    TAlarmScanner::Options options;
    options.EchoToStandardOutput = headless;
    options.Memory.ServiceMode = commandLine.RunAsService;
    TAlarmScanner scanner(std::move(options));
    TCheckForm form(scanner);
    qorv::platform::InstallQuitSignalHandlers();
    scanner.FormCreate();
    if (!headless) {
        form.show();
    }
    application.exec();
    scanner.FormDestroy();
    return scanner.ExitCode();
}
