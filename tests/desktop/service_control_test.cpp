/*
 * Tests starting and stopping companion services from the Control menu, with real processes. A
 * test first puts subkeys in the registry, program files in the program folder and, where needed,
 * installed services; StartWindow then opens the window, and menu items or direct calls do the
 * work while answers to the dialogs wait in ui.dialogs. The started programs get the log path
 * through the environment and write to child.log, from which the tests learn what ran, with which
 * arguments and under which pid. TearDown uses the same pids to end whatever is left.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QThread>
#include <QToolButton>

#include "datastore/common/program_names.h"
#include "desktop/services/service_control.h"
#include "desktop/services/service_dialogs.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/services/service_control.h"
#include "platform/services/service_files.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/support/test_messenger.h"

// The Control menu's companions on the real service layer, with a real service
// wrapper and the stand-in service program copied into the test's program folder.
namespace {

using namespace qorv::platform;

// Serves as registry subkey, service name and program file name at once; the service wrapper has
// the same name followed by "Service".
const QString kCompanion = QStringLiteral("qorvDesktopCompanion");
const QString kDisplay = QStringLiteral("Test Companion");

// Whether a process runs the program file of that name in the program folder. The
// tests run side by side, so a check by name alone would see each other's companions.
bool RunsFromProgramFolder(const QString& fileName) {
    const QString wanted = QDir(ProgramFolder()).canonicalPath() + QLatin1Char('/') + fileName;
    // The exe link gives the resolved path of the program, hence the canonicalPath above. Entries
    // that are no process, or whose link may not be read, give an empty target and do not match.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == wanted) {
            return true;
        }
    }
    return false;
}

class ServiceControlTest : public qorv::testing::DesktopWindowTest {
protected:
    void SetUp() override {
        DesktopWindowTest::SetUp();
        ASSERT_TRUE(logFolder.isValid());
        // Set before any program starts, since a child process gets a copy of the environment as
        // it is at its start.
        qputenv("QORV_TEST_CHILD_LOG", logFolder.filePath("child.log").toLocal8Bit());
        qunsetenv("QORV_TEST_CHILD_PLAN");
        TRegistry registry(HKEY_LOCAL_MACHINE);
        registry.DeleteKey(RegistryRootKey + QStringLiteral("\\Services"));
        QDir(ServicesFolder()).removeRecursively();
        // One test puts a plain file where this folder belongs, so the path is also removed as a
        // file.
        QFile::remove(ServicesFolder());
        // These options are shared by the whole process, so they are set here for each test and
        // put back in TearDown. 200 polls of 50 ms give a service about ten seconds to stop.
        TServiceControlOptions& options = ServiceControlDefaults();
        options.stopPolls = 200;
        options.sleepOnePoll = [] { QThread::msleep(50); };
        options.processRunning = RunsFromProgramFolder;
    }
    void TearDown() override {
        // The window goes first, so that nothing in it still works on the services and files
        // removed below.
        form.reset();
        // Nothing started here may outlive the test: services are stopped, and what
        // lingers or runs as an application is killed.
        for (const QString& name : ListServices()) {
            StopService(name);
            // Waits at most 40 times 50 ms, about two seconds for each service; what takes longer
            // is killed below.
            WaitForServiceState(name, ServiceState::Stopped, 40, [] { QThread::msleep(50); });
        }
        const QString folder = QDir(ProgramFolder()).canonicalPath() + QLatin1Char('/');
        for (const QString& pid : Pids()) {
            // Only while the pid still runs one of our programs (pids are reused).
            if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).startsWith(folder)) {
                ::kill(pid.toInt(), SIGKILL);
            }
        }
        for (const QString& name : ListServices()) {
            // The state may take a moment to follow the kill, so deletion waits up to about five
            // seconds for Stopped.
            WaitForServiceState(name, ServiceState::Stopped, 100, [] { QThread::msleep(50); });
            DeleteService(name);
        }
        for (const QString& file : QDir(ProgramFolder()).entryList(QDir::Files)) {
            QFile::remove(ProgramFolder() + QLatin1Char('/') + file);
        }
        // Undoes what single tests change, such as the limit of four stop polls, which would
        // otherwise carry over to later tests.
        ServiceControlDefaults() = {};
        qunsetenv("QORV_TEST_CHILD_LOG");
        qunsetenv("QORV_TEST_CHILD_PLAN");
        DesktopWindowTest::TearDown();
    }

    // A companion subkey; the program file (a copy of the stand-in) when `program`.
    static void AddCompanion(const QString& name, const QString& displayName, bool program = true) {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        // The subkey has to be created here, because SetUp deleted the whole Services key.
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey + QStringLiteral("\\Services\\") + name, true));
        // An empty name leaves the value out altogether instead of writing an empty one.
        if (!displayName.isEmpty()) {
            registry.WriteString(QStringLiteral("DisplayName"), displayName);
        }
        if (program) {
            const QString target = ProgramFolder() + QLatin1Char('/') + name;
            // The name may contain a folder, as "tools/qorvTool" does, and QFile::copy does not
            // create folders.
            QDir().mkpath(QFileInfo(target).absolutePath());
            // QFile::copy does not overwrite, so adding the same companion twice fails here. A
            // failed ASSERT in a helper ends only the helper; the test itself goes on.
            ASSERT_TRUE(QFile::copy(QStringLiteral(QORV_DESKTOP_COMPANION_FOLDER "/qorvDesktopCompanion"), target));
        }
    }
    // The companion with its service wrapper beside it.
    static void AddWrappedCompanion() {
        AddCompanion(kCompanion, kDisplay);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QORV_DESKTOP_COMPANION_FOLDER "/qorvDesktopCompanionService"),
                                ProgramFolder() + QStringLiteral("/qorvDesktopCompanionService")));
    }
    // The name doubles as display name. The automatic start type makes the window count the
    // service as enabled, even when the wrapper file does not exist.
    static void Install(const QString& name, const QString& wrapper) {
        ASSERT_FALSE(CreateService({name, name, wrapper, ServiceStartType::Automatic}).Failed());
    }

    // Called once the companions and services are in place. `control` belongs to the form and must
    // not be used after form.reset().
    void StartWindow() {
        form = Start(fixture.administratorName, fixture.administratorPassword);
        ASSERT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
        control = form->findChild<TServiceControl*>();
        ASSERT_NE(control, nullptr);
    }
    // Gives a pointer that the control still owns, or null if the companion was not listed.
    TVardelService* Companion(const QString& name = kCompanion) const {
        for (const auto& service : control->services) {
            if (service->FileName == name) return service.get();
        }
        return nullptr;
    }
    // The captions the Control menu shows after its own items.
    QStringList ServiceItems() const {
        // The captions hold "&&" because a single "&" marks a shortcut key in Qt menu texts.
        QStringList captions;
        for (QAction* action : form->ControlMenu->actions()) {
            if (action->text().startsWith("Start && Configure ") || action->text().startsWith("Stop ")) {
                captions << action->text();
            }
        }
        return captions;
    }
    // No log file yet means that no program has run, and gives an empty list. A start is logged as
    // "start|pid|arguments|folder", a settings run begins with "configure|", and "term" is written
    // when the program is told to end.
    QStringList LogLines() const {
        QFile file(logFolder.filePath("child.log"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Lists each start logged so far, including programs that have since ended, so a pid found
    // here need not be alive.
    QStringList Pids() const {
        QStringList pids;
        for (const QString& line : LogLines()) {
            if (line.startsWith("start|")) pids << line.section('|', 1, 1);
        }
        return pids;
    }
    // Allows 200 polls of 50 ms, about ten seconds, and returns whether the state was reached.
    static bool WaitFor(ServiceState state, const QString& name = kCompanion) {
        return WaitForServiceState(name, state, 200, [] { QThread::msleep(50); });
    }
    // The service runs and its program has started (and so answers SIGTERM its way).
    bool WaitForProgram() const {
        // Waits up to about five seconds for the first start line before it looks at the service
        // state.
        for (int i = 0; i < 200 && Pids().isEmpty(); ++i) QThread::msleep(25);
        return WaitFor(ServiceState::Running) && !Pids().isEmpty();
    }
    bool Enabled(const char* name) const { return form->Action(QLatin1String(name))->isEnabled(); }
    // Builds an answer for ui.dialogs that presses one button of the start dialog. The cast does
    // not check the type, so answers must be queued in the order in which the dialogs open.
    static std::function<int(QDialog&)> Choose(void (TServiceStartDlg::*button)()) {
        return [button](QDialog& dialog) {
            (static_cast<TServiceStartDlg&>(dialog).*button)();
            return dialog.result();
        };
    }
    static std::function<int(QDialog&)> ConfirmStop(bool remove) {
        return [remove](QDialog& dialog) {
            auto& stop = static_cast<TStopServiceDlg&>(dialog);
            // The box is set before OK is clicked, since the click closes the dialog with the
            // choice made by then.
            stop.RemoveBox->setChecked(remove);
            stop.OkBtnClick();
            return dialog.result();
        };
    }

    // Outlives TearDown, which still reads the pids from the log in this folder.
    QTemporaryDir logFolder;
    std::unique_ptr<TVardelMainForm> form;
    TServiceControl* control = nullptr;
};

TEST_P(ServiceControlTest, ControlMenuListsOnlyCompanionsWithNameAndProgram) {
    AddWrappedCompanion();
    AddCompanion(QStringLiteral("qorvNoDisplayName"), QString());
    AddCompanion(QStringLiteral("qorvNoProgram"), QStringLiteral("No Program"), false);
    // Names that would run a program outside the folder (or a file below it).
    AddCompanion(QStringLiteral("tools/qorvTool"), QStringLiteral("Tool Below"));
    AddCompanion(QStringLiteral("a..b"), QStringLiteral("Dotted"));
    AddCompanion(CollectorManagerServiceName, CollectorManagerServiceDisplayName);
    Install(kCompanion, ProgramFolder() + QStringLiteral("/qorvDesktopCompanionService"));
    StartWindow();

    // Two of the six subkeys are listed: one of the others has no display name, one has no
    // program, and two have names that are refused. Each companion has its start item before its
    // stop item.
    EXPECT_EQ(ServiceItems(), (QStringList{"Start && Configure " + kDisplay, "Stop " + kDisplay,
                                           "Start && Configure " + CollectorManagerServiceDisplayName,
                                           "Stop " + CollectorManagerServiceDisplayName}));
    EXPECT_EQ(control->enabledServiceCount, 1);  // installed to start automatically
    EXPECT_EQ(control->runningServiceCount, 0);
    EXPECT_TRUE(form->ServicesMenu->menuAction()->isVisible());
    // One service is enabled and none is running, so there is something to start and nothing to
    // stop.
    EXPECT_TRUE(Enabled("StartServicesMenu"));
    EXPECT_FALSE(Enabled("StopServicesMenu"));
    EXPECT_TRUE(Companion()->StartMenuItem->isEnabled());
    EXPECT_FALSE(Companion()->StopMenuItem->isEnabled());
    // The read-out command belongs to the collector manager.
    EXPECT_TRUE(form->Action("CollectMenu")->isVisible());
    EXPECT_FALSE(form->CollectBtn->isHidden());
}

TEST_P(ServiceControlTest, NoUsableCompanionHidesTheServicesMenu) {
    // The two entries fail for different reasons, and together they show that subkeys alone do not
    // bring the menu up.
    AddCompanion(QStringLiteral("qorvNoDisplayName"), QString());
    AddCompanion(QStringLiteral("qorvNoProgram"), QStringLiteral("No Program"), false);
    StartWindow();
    EXPECT_TRUE(ServiceItems().isEmpty());
    EXPECT_FALSE(form->ServicesMenu->menuAction()->isVisible());
    EXPECT_FALSE(form->Action("CollectMenu")->isVisible());
}

TEST_P(ServiceControlTest, AlarmScannerIsListedOnlyWhileTheMessengerRuns) {
    {
        qorv::testing::TestMessenger messenger;
        qorv::testing::TestMessenger::Install();
        StartWindow();
        // No subkey was added, so the scanner is listed on the strength of the messenger alone.
        EXPECT_EQ(ServiceItems(), (QStringList{"Start && Configure " + AlarmServiceDisplayName,
                                               "Stop " + AlarmServiceDisplayName}));
        // The window that listed the scanner is closed before the messenger goes; the second
        // window builds its list anew.
        form.reset();
        qorv::testing::TestMessenger::Uninstall();
    }
    StartWindow();
    EXPECT_TRUE(ServiceItems().isEmpty());
}

TEST_P(ServiceControlTest, FirstStartAsServiceInstallsItAndStopRemovesIt) {
    AddWrappedCompanion();
    StartWindow();
    ASSERT_EQ(control->enabledServiceCount, 0);

    // Queued before the trigger, because the dialog opens and needs its answer while the trigger
    // is still running.
    ui.dialogs.push_back(Choose(&TServiceStartDlg::StartServiceBtnClick));
    Companion()->StartMenuItem->trigger();
    EXPECT_TRUE(LogLines().value(0).startsWith("configure|"));  // its settings first
    const std::optional<ServiceConfig> config = OpenService(kCompanion);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->startType, ServiceStartType::Automatic);
    EXPECT_EQ(config->displayName, kDisplay);
    EXPECT_EQ(config->wrapperPath, ProgramFolder() + "/qorvDesktopCompanionService");
    ASSERT_TRUE(WaitForProgram());
    // The start line ends in arguments and folder: a run as a service gets /RUNASSERVICE, where a
    // run as an application gets no arguments.
    EXPECT_TRUE(LogLines().last().endsWith("|/RUNASSERVICE|" + QDir(ProgramFolder()).canonicalPath()));
    EXPECT_EQ(control->enabledServiceCount, 1);
    EXPECT_EQ(control->runningServiceCount, 1);
    EXPECT_FALSE(Companion()->StartMenuItem->isEnabled());
    EXPECT_TRUE(Companion()->StopMenuItem->isEnabled());
    EXPECT_TRUE(Enabled("StopServicesMenu"));
    EXPECT_FALSE(Enabled("StartServicesMenu"));

    // Started again from its item: only the message.
    control->StartServiceMenuClick(0);
    EXPECT_EQ(ui.messages.last(), kDisplay + " is already running!");
    // Still the one settings run of the first start; a service that already runs is not configured
    // again.
    EXPECT_EQ(LogLines().filter(QRegularExpression("^configure\\|")).size(), 1);

    ui.dialogs.push_back(ConfirmStop(true));
    Companion()->StopMenuItem->trigger();
    // Stopped is also what a removed service reads as, so the "term" line in the log is what shows
    // that the program was really told to end.
    EXPECT_EQ(QueryService(kCompanion).state, ServiceState::Stopped);
    EXPECT_EQ(LogLines().last(), "term");
    EXPECT_FALSE(OpenService(kCompanion).has_value());
    EXPECT_EQ(control->enabledServiceCount, 0);
    EXPECT_EQ(control->runningServiceCount, 0);
    EXPECT_TRUE(Companion()->StartMenuItem->isEnabled());
    EXPECT_FALSE(Companion()->StopMenuItem->isEnabled());
    EXPECT_FALSE(Enabled("StopServicesMenu"));
}

// Without its service wrapper the companion cannot run as a service: the start says
// so and installs nothing.
TEST_P(ServiceControlTest, StartAsServiceWithoutTheServiceProgramSaysItIsMissing) {
    AddCompanion(kCompanion, kDisplay);
    StartWindow();
    ui.dialogs.push_back(Choose(&TServiceStartDlg::StartServiceBtnClick));
    Companion()->StartMenuItem->trigger();
    // The message names the full path of the wrapper, which is the companion's program path with
    // "Service" added.
    EXPECT_EQ(ui.messages.last(), "Failed to (re)start the Data Service Service!\nError:2\nThe program " +
                                      ProgramFolder() + "/" + kCompanion + "Service is missing");
    EXPECT_FALSE(OpenService(kCompanion).has_value());
    EXPECT_TRUE(ListServices().isEmpty());
    EXPECT_EQ(control->enabledServiceCount, 0);
    EXPECT_EQ(control->runningServiceCount, 0);
    EXPECT_TRUE(Companion()->StartMenuItem->isEnabled());
}

TEST_P(ServiceControlTest, AnsweringNoToTheStopLeavesTheServiceRunning) {
    AddWrappedCompanion();
    StartWindow();
    ASSERT_TRUE(control->StartCompanionService(Companion(), TServiceControl::kModeService));
    ASSERT_TRUE(WaitForProgram());
    ui.dialogs.push_back([](QDialog& dialog) {
        static_cast<TStopServiceDlg&>(dialog).CancelBtnClick();
        return dialog.result();
    });
    // With false the stop asks first, and the queued Cancel makes it return false. With true, as
    // in the test of the pending stop, no dialog needs an answer.
    EXPECT_FALSE(control->StopCompanionService(Companion(), false));
    EXPECT_NE(QueryService(kCompanion).state, ServiceState::Stopped);
    EXPECT_EQ(control->runningServiceCount, 1);
}

TEST_P(ServiceControlTest, StartAsApplicationRunsThePlainProgram) {
    AddWrappedCompanion();
    StartWindow();
    ui.dialogs.push_back(Choose(&TServiceStartDlg::StartAppBtnClick));
    // Returns false although the program is launched, and the counts and menu items below stay as
    // they were: none of them speaks of an application.
    EXPECT_FALSE(control->StartCompanionService(Companion(), TServiceControl::kModeAsk));
    EXPECT_FALSE(Companion()->StopMenuItem->isEnabled());
    EXPECT_TRUE(Companion()->StartMenuItem->isEnabled());
    EXPECT_EQ(control->runningServiceCount, 0);
    EXPECT_EQ(control->enabledServiceCount, 0);
    EXPECT_FALSE(OpenService(kCompanion).has_value());  // no service for an application
    // The program's start line may take a moment to reach the log; up to about five seconds are
    // allowed for it.
    for (int i = 0; i < 200 && Pids().isEmpty(); ++i) QThread::msleep(25);
    ASSERT_EQ(Pids().size(), 1);
    EXPECT_EQ(LogLines().last().section('|', 2, 2), "");  // no arguments

    // Running as a plain process counts as running too.
    EXPECT_TRUE(control->StartCompanionService(Companion(), TServiceControl::kModeAsk));
    EXPECT_EQ(ui.messages.last(), kDisplay + " is already running!");
    // The second call found the program running and returned before another settings run.
    EXPECT_EQ(LogLines().filter(QRegularExpression("^configure\\|")).size(), 1);
}

TEST_P(ServiceControlTest, DoNotStartStartsNothing) {
    AddWrappedCompanion();
    StartWindow();
    ui.dialogs.push_back([](QDialog& dialog) {
        static_cast<TServiceStartDlg&>(dialog).StopBtn->click();
        return dialog.result();
    });
    EXPECT_FALSE(control->StartCompanionService(Companion(), TServiceControl::kModeAsk));
    EXPECT_EQ(LogLines().size(), 1);  // the configure run only
    EXPECT_FALSE(OpenService(kCompanion).has_value());
}

TEST_P(ServiceControlTest, StartAllSkipsDisabledServicesAndEndsAtTheFirstFailure) {
    AddWrappedCompanion();
    // Sorted after it: one not installed (not enabled), one whose wrapper is missing,
    // and one more that is never reached.
    for (const char* name : {"qorvDesktopCompanionB", "qorvDesktopCompanionBroken", "qorvDesktopCompanionZ"}) {
        // These three get a program but no wrapper beside it.
        AddCompanion(QLatin1String(name), QLatin1String(name));
    }
    Install(kCompanion, ProgramFolder() + "/qorvDesktopCompanionService");
    Install("qorvDesktopCompanionBroken", ProgramFolder() + "/missingService");
    Install("qorvDesktopCompanionZ", ProgramFolder() + "/missingService");
    StartWindow();
    // The three installed services count, whether or not their wrapper exists;
    // qorvDesktopCompanionB is not installed and does not.
    ASSERT_EQ(control->enabledServiceCount, 3);

    // Answers yes to the question below; without dialogs in the queue, the run has to do with this
    // one answer.
    ui.answers = {true};
    form->RunCommand("StartServicesMenu");
    EXPECT_EQ(ui.questions.last(), "Do you really want to start all enabled services?");
    ASSERT_TRUE(WaitFor(ServiceState::Running));
    EXPECT_FALSE(OpenService("qorvDesktopCompanionB").has_value());
    // The Broken one fails and ends the run. The Z one has the same missing wrapper, so trying it
    // would have added a second failure.
    const QStringList failures = ui.messages.filter("Failed to (re)start the Data Service Service!");
    ASSERT_EQ(failures.size(), 1);  // the last one was not tried
    EXPECT_EQ(failures[0], "Failed to (re)start the Data Service Service!\nError:2\nThe program " + ProgramFolder() +
                               "/missingService is missing");
    EXPECT_TRUE(ui.dialogsRun.filter("Service").isEmpty());  // no dialogs
    EXPECT_TRUE(LogLines().filter(QRegularExpression("^configure\\|")).isEmpty());
    EXPECT_EQ(control->runningServiceCount, 1);

    ui.answers = {true};
    form->RunCommand("StopServicesMenu");
    EXPECT_EQ(ui.questions.last(), "Do you really want to stop all running services?");
    EXPECT_EQ(QueryService(kCompanion).state, ServiceState::Stopped);
    EXPECT_TRUE(OpenService(kCompanion).has_value());  // stopped, not removed
    EXPECT_EQ(control->runningServiceCount, 0);
    EXPECT_TRUE(ui.dialogsRun.filter("Service").isEmpty());
}

TEST_P(ServiceControlTest, AServiceThatDoesNotStopInTimeStaysShownRunning) {
    // Set before the program starts, which inherits it, so that the program lives on well past the
    // wait for the stop.
    qputenv("QORV_TEST_CHILD_PLAN", "linger:60000");
    // Four polls of 50 ms make the control give up after about 200 ms.
    ServiceControlDefaults().stopPolls = 4;
    AddWrappedCompanion();
    StartWindow();
    ASSERT_TRUE(control->StartCompanionService(Companion(), TServiceControl::kModeService));
    ASSERT_TRUE(WaitForProgram());

    ui.dialogs.push_back(ConfirmStop(true));
    // Removal was ticked, but the stop comes first and fails, so both counts and the menu items
    // stay as for a running service.
    EXPECT_FALSE(control->StopCompanionService(Companion(), false));
    EXPECT_EQ(ui.messages.last(), "The " + kDisplay + " did not stop!");
    EXPECT_TRUE(Companion()->StopMenuItem->isEnabled());
    EXPECT_FALSE(Companion()->StartMenuItem->isEnabled());
    EXPECT_EQ(control->runningServiceCount, 1);
    EXPECT_EQ(control->enabledServiceCount, 1);
    EXPECT_TRUE(OpenService(kCompanion).has_value());  // not removed while it runs
}

TEST_P(ServiceControlTest, AStopPendingServiceIsWaitedForWithoutAnotherStop) {
    qputenv("QORV_TEST_CHILD_PLAN", "linger:1000");
    AddWrappedCompanion();
    StartWindow();
    ASSERT_TRUE(control->StartCompanionService(Companion(), TServiceControl::kModeService));
    ASSERT_TRUE(WaitForProgram());
    // Stops the service through the service layer, past the control, so that the control finds a
    // stop already under way.
    ASSERT_FALSE(StopService(kCompanion).Failed());
    ASSERT_TRUE(WaitFor(ServiceState::StopPending));

    // Returns true only after the service has ended: the default of 200 polls is long enough for
    // the lingering program.
    EXPECT_TRUE(control->StopCompanionService(Companion(), true));
    EXPECT_EQ(QueryService(kCompanion).state, ServiceState::Stopped);
    EXPECT_TRUE(Companion()->StartMenuItem->isEnabled());
    EXPECT_FALSE(Companion()->StopMenuItem->isEnabled());
    EXPECT_EQ(control->runningServiceCount, 0);
}

TEST_P(ServiceControlTest, WithoutRightsToInstallServicesTheStartSaysSo) {
    AddWrappedCompanion();
    // A file where the services folder belongs: nothing can be installed.
    QFile blocker(ServicesFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StartWindow();
    EXPECT_FALSE(control->StartCompanionService(Companion(), TServiceControl::kModeService));
    EXPECT_TRUE(ui.messages.last().startsWith("Failed to open the Service Control manager!\n"));
    EXPECT_TRUE(ui.messages.last().endsWith("\nError:5"));
    // A start that fails at the installation must not launch the program in some other way.
    EXPECT_TRUE(Pids().isEmpty());
}

TEST_P(ServiceControlTest, ItemsOutsideTheListDoNothing) {
    // No companion was added, so both 3 and -1 lie outside the list. The calls must neither crash
    // nor add a message, and a null companion is answered with false.
    StartWindow();
    const QStringList before = ui.messages;
    control->StartServiceMenuClick(3);
    control->StopServiceMenuClick(-1);
    EXPECT_FALSE(control->StartCompanionService(nullptr, TServiceControl::kModeService));
    EXPECT_FALSE(control->StopCompanionService(nullptr, true));
    EXPECT_EQ(ui.messages, before);
}

QORV_INSTANTIATE_DATABASE_TEST(ServiceControlTest);

}  // namespace
