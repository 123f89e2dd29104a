// qorvLumetraxReport: builds the due reports and delivers them to folders, FTP servers,
// mail servers, web servers and TCP peers, one delivery thread per host type. Started
// with "/RUNASSERVICE" (by its service wrapper) or without a display it runs headless,
// its status lines going to standard output; it has no settings dialog, so "/CONFIGURE"
// ends it at once.
#include <QApplication>
#include <clocale>

#include "datastore/sql/stored_run_bounds.h"
#include "platform/process.h"
#include "platform/quit_signals.h"
#include "reportscheduler/check_form.h"
#include "reportscheduler/report_scheduler.h"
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
    QApplication::setApplicationName(QLatin1String(kReportSchedulerTitle));
    QApplication::setQuitOnLastWindowClosed(false);

    TReportScheduler::Options options;
    options.EchoToStandardOutput = headless;
    options.Memory.ServiceMode = commandLine.RunAsService;
    TReportScheduler scheduler(std::move(options));
    TCheckForm form(scheduler);
    qorv::platform::InstallQuitSignalHandlers();
    // Stored queries under way end at once: the shutdown waits for their deliveries.
    qorv::platform::AddImmediateQuitAction([] { CancelAllStoredRuns(); });
    scheduler.FormCreate();
    if (!headless) {
        form.show();
    }
    application.exec();
    // A quit signal or a memory exit: let running deliveries finish first.
    scheduler.WaitForThreads();
    scheduler.FormDestroy();
    return scheduler.ExitCode();
}
