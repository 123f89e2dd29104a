/*
 * Puts the companion programs into the Control menu and runs the commands behind their items.
 * BuildServicesMenu fills the list, appends the items and takes the counts. A click on an item
 * reaches StartCompanionService or StopCompanionService through the list index, while the two
 * Services items go through ForEachEnabledService. Both commands query the service's state anew
 * before they act, and a service start or stop that goes through adjusts the item pair and the
 * counts. The menu has to be built first, since the list, the counts and the stored service
 * manager error come from there.
 */
#include "desktop/services/service_control.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <QToolButton>

#include "datastore/common/program_names.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/services/service_dialogs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/services/service_control.h"

using namespace qorv::platform;

namespace {

// Ends in "Error:" because the error number is appended directly.
const QString kNoServiceManagerText = QStringLiteral(
    "Failed to open the Service Control manager!\nYou probably have too less system privileges, so you are not "
    "permitted to access the Service control manager!\nError:");
const QString kStartFailedText = QStringLiteral("Failed to (re)start the Data Service Service!\nError:");

// The hourglass while a service command blocks the window.
class TWaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs its restore; the destructor provides
    // it on every early return.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

bool Enabled(const QAction* item) {
    return item && item->isEnabled();
}

}  // namespace

// Each control copies these options when it is attached, so a change here reaches only windows
// created afterwards.
TServiceControlOptions& ServiceControlDefaults() {
    static TServiceControlOptions defaults;
    return defaults;
}

// The form becomes the QObject parent and deletes the control. Empty options are filled in here,
// so the other methods can call both functions without checking them.
TServiceControl::TServiceControl(TVardelMainForm& form, TServiceControlOptions options)
    : QObject(&form), form_(form), options_(std::move(options)) {
    if (options_.programFolder.isEmpty()) {
        options_.programFolder = ProgramFolder();
    }
    if (!options_.processRunning) {
        options_.processRunning = [](const QString& name) { return IsProcessRunning(name); };
    }
    if (!options_.sleepOnePoll) {
        options_.sleepOnePoll = [] { QThread::sleep(1); };
    }
}

// The lambdas hold a plain pointer to the control, which stays valid because the form owns it.
void TServiceControl::Attach(TVardelMainForm& form) {
    auto* control = new TServiceControl(form, ServiceControlDefaults());
    form.hooks.BuildServicesMenu = [control] { control->BuildServicesMenu(); };
    form.SetCommandHandler(QStringLiteral("StartServicesMenu"), [control] { control->StartServicesMenuClick(); });
    form.SetCommandHandler(QStringLiteral("StopServicesMenu"), [control] { control->StopServicesMenuClick(); });
}

QString TServiceControl::ProgramPath(const TVardelService& service) const {
    return options_.programFolder + QLatin1Char('/') + service.FileName;
}

// The index is compared as an int before the cast, since a negative one would turn into a huge
// size_t.
TVardelService* TServiceControl::Service(int index) const {
    return index >= 0 && index < int(services.size()) ? services[size_t(index)].get() : nullptr;
}

void TServiceControl::BuildServicesMenu() {
    try {
        services = ReadCompanionServices(options_.programFolder);
        serviceManager = OpenServiceManager();
        // The alarm service has to join the list before the loop below: the list is sorted, so a
        // later insertion would shift entries away from the indices stored in the menu items.
        if (form_.messengerHandle) {
            AddCompanionService(services, std::make_unique<TVardelService>(AlarmServiceName, AlarmServiceDisplayName));
        }
        enabledServiceCount = 0;
        runningServiceCount = 0;
        for (int i = 0; i < int(services.size()); ++i) {
            TVardelService& service = *services[size_t(i)];
            form_.ControlMenu->addSeparator();
            service.StartMenuItem = form_.ControlMenu->addAction(QStringLiteral("Start && Configure ") + service.DisplayName);
            service.StopMenuItem = form_.ControlMenu->addAction(QStringLiteral("Stop ") + service.DisplayName);
            service.StartMenuItem->setData(i);
            service.StopMenuItem->setData(i);
            connect(service.StartMenuItem, &QAction::triggered, this, [this, i] { StartServiceMenuClick(i); });
            connect(service.StopMenuItem, &QAction::triggered, this, [this, i] { StopServiceMenuClick(i); });
            const bool running = QueryServiceState(&service);
            SetRunningItems(service, running);
            runningServiceCount += running ? 1 : 0;
            enabledServiceCount += service.Enabled ? 1 : 0;
            // `Name` is lower-cased while the constant may be spelled otherwise, hence the
            // comparison without case.
            if (service.Name.compare(CollectorManagerServiceName, Qt::CaseInsensitive) == 0) {
                form_.Action(QStringLiteral("CollectMenu"))->setVisible(true);
                form_.CollectBtn->setVisible(true);
            }
        }
        form_.ServicesMenu->menuAction()->setVisible(enabledServiceCount > 0);
        UpdateServicesItems();
    } catch (...) {
        // The menu keeps what was built so far.
    }
}

// Refreshes both flags from the service manager; a service that is not installed leaves both
// false. One that is stopped but set to start automatically is enabled without running, so the
// result is false while `Enabled` is true.
bool TServiceControl::QueryServiceState(TVardelService* service) {
    service->Running = false;
    service->Enabled = false;
    const std::optional<ServiceConfig> config = OpenService(service->FileName);
    if (!config) {
        return false;
    }
    service->Running = QueryService(service->FileName).state == ServiceState::Running;
    service->Enabled = service->Running || config->startType == ServiceStartType::Automatic;
    return service->Running;
}

// Keeps the pair opposite: exactly one of Start and Stop is enabled. The items are null until the
// menu has been built.
void TServiceControl::SetRunningItems(TVardelService& service, bool running) {
    if (service.StopMenuItem) {
        service.StopMenuItem->setEnabled(running);
    }
    if (service.StartMenuItem) {
        service.StartMenuItem->setEnabled(!running);
    }
}

// With three companions, one running, one stopped but automatic and one not installed, the counts
// are 1 running and 2 enabled: Start is on because 1 < 2, and Stop is on because 1 > 0.
void TServiceControl::UpdateServicesItems() {
    form_.Action(QStringLiteral("StartServicesMenu"))->setEnabled(runningServiceCount < enabledServiceCount);
    form_.Action(QStringLiteral("StopServicesMenu"))->setEnabled(runningServiceCount > 0);
}

// Tests the result that BuildServicesMenu stored and does not open the manager again. True means
// that the caller has to give up; the status line then already shows why.
bool TServiceControl::NoServiceManager() {
    if (!serviceManager.Failed()) {
        return false;
    }
    form_.ShowStatus(kNoServiceManagerText + QString::number(serviceManager.code));
    return true;
}

// Returns true if the companion already runs, as a service or as a plain process; otherwise the
// result is the state of its Stop item. ForEachEnabledService takes false as a reason to end its
// round.
bool TServiceControl::StartCompanionService(TVardelService* service, int mode) {
    if (!service) {
        return false;
    }
    const bool running = QueryServiceState(service) || options_.processRunning(service->FileName);
    if (running) {
        if (mode != kModeService) {
            Prompt().ShowMessage(&form_, QStringLiteral("%1 is already running!").arg(service->DisplayName));
        }
        return true;
    }
    const QString program = ProgramPath(*service);
    if (mode != kModeService) {
        // The companion shows its settings dialog and ends; the user takes their time.
        QProcess configure;
        configure.setWorkingDirectory(options_.programFolder);
        configure.start(program, {QStringLiteral("/configure")});
        // The wait has no time limit, because the user may leave the settings open for long. If
        // the program cannot be started, the question of how to start it still follows.
        if (configure.waitForStarted()) {
            configure.waitForFinished(-1);
        }
        // The dialog writes its answer into this method's own copy of `mode`. "Do not Start"
        // leaves 0, so neither branch below runs.
        TServiceStartDlg dialog(&form_, &mode, service->DisplayName);
        DialogRunner().Exec(dialog);
    }
    if (mode == kModeApplication) {
        // An application cannot be stopped from here, so its Stop item stays off.
        QString error;
        if (!StartDetachedProcess(program, {}, options_.programFolder, {}, &error)) {
            form_.ShowStatus(error);
        }
        SetRunningItems(*service, false);
    } else if (mode == kModeService) {
        if (NoServiceManager()) {
            return false;
        }
        TWaitCursor cursor;
        ServiceError error;
        // Only a service that does not exist is installed here. Its "does not exist" error is
        // overwritten by the program check and then by the installation, so StartService is
        // reached only when both went well. Another error from opening stays in `error` and is
        // reported below.
        if (!OpenService(service->FileName, &error) && error.code == kServiceDoesNotExist) {
            // A service whose program is missing could never start: none is installed.
            const QString wrapper = program + QStringLiteral("Service");
            error = CheckServiceProgram(wrapper);
            if (!error.Failed()) {
                error = CreateService(
                    {service->FileName, service->DisplayName, wrapper, ServiceStartType::Automatic});
            }
            if (!error.Failed()) {
                ++enabledServiceCount;
            }
        }
        if (!error.Failed()) {
            error = StartService(service->FileName);
        }
        if (error.Failed()) {
            QString text = kStartFailedText + QString::number(error.code);
            // For a missing program the number alone would not tell which one, so the error's text
            // is added.
            if (error.code == kServiceProgramMissing) {
                text += QLatin1Char('\n') + error.text;
            }
            form_.ShowStatus(text);
        } else {
            SetRunningItems(*service, true);
            ++runningServiceCount;
            UpdateServicesItems();
        }
    }
    return Enabled(service->StopMenuItem);
}

// Returns true when there is nothing to stop, so that a round over all services goes on past those
// already stopped. Declining the dialog changes nothing and returns the state of the Start item.
bool TServiceControl::StopCompanionService(TVardelService* service, bool silent) {
    if (!service) {
        return false;
    }
    // A service already on its way down is waited for like one that was asked to stop.
    const auto pending = [service] {
        const ServiceState state = QueryService(service->FileName).state;
        return state == ServiceState::StopPending || state == ServiceState::StartPending;
    };
    if (!QueryServiceState(service) && !pending()) {
        return true;
    }
    if (NoServiceManager()) {
        return false;
    }
    TWaitCursor cursor;
    if (!OpenService(service->FileName)) {
        return Enabled(service->StartMenuItem);
    }
    bool remove = false;
    if (!silent) {
        TStopServiceDlg dialog(&form_, &remove, service->DisplayName);
        if (DialogRunner().Exec(dialog) != QDialog::Accepted) {
            return Enabled(service->StartMenuItem);
        }
    }
    // The state is read again because it may have changed while the dialog was open.
    const ServiceState state = QueryService(service->FileName).state;
    // The stop request goes only to a running service. One in StopPending gets no second request
    // but is waited for all the same.
    const bool stopSent = state == ServiceState::Running && !StopService(service->FileName).Failed();
    if (stopSent || state == ServiceState::StopPending) {
        // With the default options, 600 polls with a sleep of one second come to about ten
        // minutes.
        WaitForServiceState(service->FileName, ServiceState::Stopped, options_.stopPolls, options_.sleepOnePoll);
    }
    // The state itself decides, not the outcome of the wait or of the request. Items and counts
    // may change only past this point.
    if (QueryService(service->FileName).state != ServiceState::Stopped) {
        // Still running: it keeps its items, its count and its service.
        form_.ShowStatus(QStringLiteral("The %1 did not stop!").arg(service->DisplayName));
        return Enabled(service->StartMenuItem);
    }
    // Removal comes after the confirmed stop. The enabled count drops only if the deletion
    // succeeded; a service that was merely stopped keeps its place in it.
    if (remove && !DeleteService(service->FileName).Failed()) {
        --enabledServiceCount;
    }
    SetRunningItems(*service, false);
    --runningServiceCount;
    UpdateServicesItems();
    return Enabled(service->StartMenuItem);
}

void TServiceControl::StartServiceMenuClick(int index) {
    if (TVardelService* service = Service(index)) {
        StartCompanionService(service, kModeAsk);
    }
}

void TServiceControl::StopServiceMenuClick(int index) {
    if (TVardelService* service = Service(index)) {
        StopCompanionService(service, false);
    }
}

void TServiceControl::StartServicesMenuClick() {
    // kModeService skips the settings dialog, the question and the "already running" message, so
    // the round is not interrupted for each service.
    ForEachEnabledService(QStringLiteral("Do you really want to start all enabled services?"),
                          [this](TVardelService* service) { return StartCompanionService(service, kModeService); });
}

void TServiceControl::StopServicesMenuClick() {
    // Silent stops show no dialog, so `remove` stays false and no service is deleted.
    ForEachEnabledService(QStringLiteral("Do you really want to stop all running services?"),
                          [this](TVardelService* service) { return StopCompanionService(service, true); });
}

void TServiceControl::ForEachEnabledService(const QString& question,
                                            const std::function<bool(TVardelService*)>& action) {
    if (!Prompt().Confirm(&form_, question)) {
        return;
    }
    // `Enabled` dates from the last state query of each service. If the second of three enabled
    // services fails, the first keeps its new state and the third is not touched.
    for (const auto& service : services) {
        if (service->Enabled && !action(service.get())) {
            break;
        }
    }
}
