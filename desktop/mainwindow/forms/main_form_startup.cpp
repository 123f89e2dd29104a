// The window's start and end: registry values, work files, the database and the login,
// the settings, the index check, the messenger, the start location and the layouts;
// the refresh timer with the memory guard.
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "datastore/common/location_right.h"
#include "datastore/common/program_names.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_error.h"
#include "desktop/mainwindow/forms/login_dialog.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/desktop_session.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/mainwindow/startup/index_check.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

// Brings the window up in stages and takes it down again. The start reads the registry, names the
// work files, opens the database with the login, then reads settings, checks indices, applies the
// rights and picks location and layout; later stages rely on earlier ones, and a failure ends the
// chain. Several flags link both ends: a quit request, a refused guard and whether settings were
// read decide what the shutdown may write. Between them a timer refreshes the shown page and
// watches the memory, and a restart it asks for is carried out as the last act of the shutdown.
void TVardelMainForm::ReadRegistryValues() {
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    QString title;
    QString workingPath;
    if (registry.OpenKeyReadOnly(RegistryRootKey)) {
        title = registry.ReadString(QStringLiteral("title"));
        workingPath = registry.ReadString(QStringLiteral("workingpath"));
    }
    SetApplicationTitle(title);
    setWindowTitle(ApplicationTitle());
    SetWorkFolder(ChooseWorkFolder(workingPath));
}

// Needs the work folder, so ReadRegistryValues comes first. Folder and BaseName are joined without
// a separator: the folder has to end with one.
void TVardelMainForm::SetWorkFiles() {
    const QString stem = WorkFolder() + BaseName;
    historyPageFileA = stem + QStringLiteral("hisA.htm");
    historyPageFileB = stem + QStringLiteral("hisB.htm");
    recentPageFileA = stem + QStringLiteral("rvA.htm");
    recentPageFileB = stem + QStringLiteral("rvB.htm");
    mapPageFileA = stem + QStringLiteral("mapA.htm");
    mapPageFileB = stem + QStringLiteral("mapB.htm");
    mapPictureFile = stem + QStringLiteral("map.jpg");
    const char* letters[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        // The result is a pattern with an open extension: for i = 1 the stem is followed by
        // "repB.*".
        reportFiles[i] = stem + QStringLiteral("rep") + QLatin1String(letters[i]) + QStringLiteral(".*");
        assetFiles[i] = stem + QStringLiteral("ass") + QLatin1String(letters[i]) + QStringLiteral(".*");
    }
    reportDataFile = stem + QStringLiteral("dat.xml");
}

// A failed opening closes the window, while an exception is shown and leaves it open without the
// later stages.
void TVardelMainForm::FormCreate() {
    ReadRegistryValues();
    SetWorkFiles();
    currentLocationNode = rootLocationNode = deletedItemsNode = nullptr;
    SetActivePage(TContentPage::Tags);

    try {
        if (!OpenDatabaseAndLogin()) {
            // A login the user cancelled, or an end asked for meanwhile, is no failure to
            // report: the database opened.
            if (!quitRequested_ && !loginCancelled_) {
                ShowStatus(FailedToOpenText());
            }
            startFailed_ = true;
            // The zero timer lets this method return first; the close then comes from the event
            // loop.
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        ReadSettings();
        // Only an administrator is asked about indices. Quitting is tested again afterwards,
        // because the question and the repair can take long enough for an end to be requested.
        if (userRole == kRoleAdministrator && !quitRequested_) {
            CheckIndexesAtStart();
        }
        if (quitRequested_) {
            return;  // the program ends through FormDestroy, which keeps the settings
        }
        ApplyUserRights();
    } catch (const EDatabaseError& error) {
        ShowStatus(QStringLiteral("Failed to open the database, exception : ") + error.Message());
        return;
    } catch (const std::exception& error) {
        ShowStatus(QStringLiteral("Failed to open the database, exception : ") + QString::fromLocal8Bit(error.what()));
        return;
    }

    if (_InitializeMessengerApi(&messengerHandle, "_vardel") != 0) {
        // A null handle tells FormDestroy that there is no messenger session to end.
        messengerHandle = nullptr;
    }
    if (canEdit && !commandLine.kiosk && hooks.BuildServicesMenu) {
        hooks.BuildServicesMenu();
    }

    if (commandLine.background.isValid()) {
        QPalette palette = MapPanel->palette();
        palette.setColor(QPalette::Window, commandLine.background);
        MapPanel->setPalette(palette);
        // Without auto-fill the widget would not paint the new palette colour as its background.
        MapPanel->setAutoFillBackground(true);
        MapBrowser->setPalette(palette);
        MapBrowser->setAutoFillBackground(true);
    }
    ContentPage->setTabVisible(static_cast<int>(TContentPage::Tags), canEdit);
    SetActivePage(TContentPage::Map);
    StartLocation();
    ApplyLayout();
    // Started last, so that the first map is built with location and layout settled.
    StartupTimer.start();
}

// Fills in the hooks that the options left empty, so a caller can replace single steps.
// LoggedInUserId and Quitting are set in any case. On success the member database is open and the
// guard matches its dialect.
bool TVardelMainForm::OpenDatabaseAndLogin() {
    if (refusedByGuard_) {
        return false;
    }
    TOpenAndLogin::Hooks passes = options_.openHooks;
    if (!passes.CheckDatabase) {
        passes.CheckDatabase = [this](TVardelDatabase& db, QString& statusText) {
            return RunDatabaseCheck(db, statusText);
        };
    }
    if (!passes.Login) {
        passes.Login = [this](TVardelDatabase& db) {
            int userId = 0;
            // The dialog writes the user id and the role through the pointers. The id starts at 0,
            // so a cancelled login stores 0 unless the dialog wrote another.
            TloginDlg dialog(this, &db, &commandLine, &userId, &userRole, false);
            const bool ok = DialogRunner().Exec(dialog) == QDialog::Accepted;
            loginCancelled_ = !ok;
            SetCurrentUserId(userId);
            return ok;
        };
    }
    // Without that dialog the hook stays empty.
    if (!passes.ChangeDataSource && DesktopDialogs().Has(QStringLiteral("TloginDbDlg"))) {
        passes.ChangeDataSource = [this] {
            TDialogRequest request;
            request.owner = this;
            DesktopDialogs().Show(QStringLiteral("TloginDbDlg"), request);
        };
    }
    if (!passes.NewDatabase) {
        passes.NewDatabase = [] { return std::make_unique<TVardelDatabase>(); };
    }
    if (!passes.ShowMessage) {
        passes.ShowMessage = [this](const QString& text) { Prompt().ShowMessage(this, text); };
    }
    if (!passes.ShowStatusLine) {
        // Writes straight to the label, since ShowStatus would raise an error box for each
        // progress text.
        passes.ShowStatusLine = [this](const QString& text) { StatusLabel->setText(text); };
    }
    passes.LoggedInUserId = [] { return CurrentUserId(); };
    passes.Quitting = [this] { return quitRequested_; };
    if (!passes.Sleep) {
        // The wait for a database server that is still starting hears SIGTERM.
        passes.Sleep = [this](int ms) {
            const QDeadlineTimer until(ms);
            while (!until.hasExpired() && !quitRequested_) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                // Sleeps in slices of at most 50 ms, so a quit request ends the wait soon: with
                // 120 ms left it sleeps about 50, 50 and 20. The lower bound keeps a negative
                // remaining time from turning into a huge unsigned one.
                QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(until.remainingTime(), 0, 50)));
            }
        };
    }
    SetCurrentUserId(0);
    if (!TOpenAndLogin::Run(database, commandLine, passes)) {
        return false;
    }
    // A changed data source may have turned to or from a file database.
    if (database->Dialect == kDialectSQLite) {
        // The guard can only be settled here, as the dialect is known for certain only after the
        // login. When it is refused, database and user id are dropped again, and refusedByGuard_
        // makes FormDestroy leave the settings alone.
        if (!guard_.Acquire()) {
            refusedByGuard_ = true;
            database.reset();
            SetCurrentUserId(0);
            return false;
        }
    } else {
        guard_.Release();
    }
    return true;
}

void TVardelMainForm::ReadSettings() {
    qorv::platform::TIniFile ini(DesktopIniFileName());
    // Marks the program as running for a file database only; FormDestroy sets the mark back to 0.
    WriteAppRunning(ini, database->Dialect == kDialectSQLite ? 1 : 0);
    settings = TDesktopSettings::Read(ini);
    // Set only after the read succeeded, so that FormDestroy never overwrites the stored settings
    // with defaults.
    settingsRead_ = true;
    StartPeriod(settings, Now(), startOfPeriod, endOfPeriod);
    autoRefresh = settings.autoRefresh;
    groupBy = settings.groupBy;
    viewmode = settings.viewmode;
    saveaspath = settings.saveAsPath;
    searchInfo = settings.searchInfo;
    LegendBox->setChecked(settings.showLegend);
    // The panel is held between 120 and 480 and the content gets at least 200. With a stored width
    // of 300 in a window of 450, the content is given 200 instead of 150; the splitter then scales
    // both to the space it has.
    Splitter->setSizes({std::clamp(settings.navPanelWidth, 120, 480), std::max(width() - settings.navPanelWidth, 200)});
}

void TVardelMainForm::WriteSettings() {
    // Starts from the settings as read, so values the window does not change are written back as
    // they were.
    TDesktopSettings out = settings;
    out.lastLocation = LocationIdOf(NavTree->currentItem());
    out.showLegend = LegendBox->isChecked();
    out.groupBy = groupBy;
    out.viewmode = viewmode;
    out.autoRefresh = autoRefresh;
    // A panel that is hidden, as in the full-screen layout, says nothing about the wanted width,
    // so the one read at the start is kept.
    out.navPanelWidth = NavPanel->width() > 0 && NavPanel->isVisible() ? NavPanel->width() : settings.navPanelWidth;
    out.startOfPeriod = startOfPeriod;
    out.endOfPeriod = endOfPeriod;
    out.saveAsPath = saveaspath;
    out.searchInfo = searchInfo;
    // The temporary ini object lives until the end of the statement, and so for the whole write.
    out.Write(*std::make_unique<qorv::platform::TIniFile>(DesktopIniFileName()));
}

// Neither a refusal nor a failed repair stops the start; a failure is only shown.
void TVardelMainForm::CheckIndexesAtStart() {
    const TIndexRepair repair = CheckIndexes(database.get());
    if (repair == TIndexRepair::None || !Prompt().Confirm(this, IndexRepairQuestion(repair))) {
        return;
    }
    if (!RunReindex(repair == TIndexRepair::ConfigurationOnly)) {
        ShowStatus(database->LastError);
    }
}

void TVardelMainForm::StartLocation() {
    int locationId = settingsRead_ ? settings.lastLocation : 0;
    if (!commandLine.startLocation.isEmpty()) {
        // A code from the command line replaces the stored location entirely: if it cannot be
        // looked up the id becomes 0, not the last location.
        locationId = hooks.LocationIdByCode ? hooks.LocationIdByCode(commandLine.startLocation) : 0;
    }
    QTreeWidgetItem* node = hooks.FindLocationNode ? hooks.FindLocationNode(locationId) : nullptr;
    // With no node found, the selection made by ApplyUserRights stays.
    if (node && node != NavTree->currentItem()) {
        NavTree->setCurrentItem(node);
        if (node->parent()) {
            node->parent()->setExpanded(true);
        }
    }
}

void TVardelMainForm::ApplyLayout() {
    // Kiosk wins when both options are given. Its flag also blocks the full-screen command later.
    if (commandLine.kiosk) {
        kioskLayout_ = true;
        setWindowState(windowState() | Qt::WindowMaximized);
        // Qt hides a visible window whose flags change, so a later call would need a show() after
        // it.
        setWindowFlag(Qt::FramelessWindowHint, true);
        MainMenu->setVisible(false);
        MainMenu->setEnabled(false);
        MainPanel->hide();
        SpeedPanel->hide();
        // Adding the panel to this layout gives it a new parent. It has to leave MainPanel, since
        // a child of a hidden widget stays invisible.
        FormClient->layout()->addWidget(MapPanel);
        MapPanel->show();
    } else if (commandLine.fullScreen) {
        SetFullScreenLayout(true);
    }
}

// Title and pages are moved, not copied, between the normal panels and the client area. Both
// layouts are cast without a check, so they must remain box layouts.
void TVardelMainForm::SetFullScreenLayout(bool on) {
    fullScreenLayout_ = on;
    auto* client = static_cast<QBoxLayout*>(FormClient->layout());
    if (on) {
        // Full screen here means a maximized window with the side panels hidden; the real
        // full-screen state of the platform is taken off.
        setWindowState((windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
        MainPanel->hide();
        SpeedPanel->hide();
        client->addWidget(TitlePanel);
        client->addWidget(ContentPage, 1);
    } else {
        setWindowState(windowState() & ~Qt::WindowMaximized);
        // Index 0 puts the title back above whatever else the panel holds.
        static_cast<QBoxLayout*>(MainPanel->layout())->insertWidget(0, TitlePanel);
        PagesHolder->layout()->addWidget(ContentPage);
        MainPanel->show();
        SpeedPanel->show();
    }
    // A change of parent can leave a widget hidden, so both are shown explicitly.
    TitlePanel->show();
    ContentPage->show();
    Action(QStringLiteral("FullScreenMenu"))->setChecked(on);
}

void TVardelMainForm::RequestQuit() {
    // Set before the command runs, so that a wait or a start still in progress sees it and stops.
    quitRequested_ = true;
    RunCommand(QStringLiteral("ExitMenu"));
}

void TVardelMainForm::ShowStatus(const QString& text) {
    // An empty text raises no box and just clears the status line.
    if (!text.isEmpty()) {
        Prompt().ShowError(this, text);
    }
    StatusLabel->setText(JoinLines(text));
}

void TVardelMainForm::StartupTimerTimer() {
    // The timer works once per start: it builds the first map and is not started again here.
    StartupTimer.stop();
    if (hooks.BuildMapPage) {
        hooks.BuildMapPage();
    }
}

// The timer is stopped on entry and started again at the end, so a slow page build cannot be
// overtaken by the next tick. On pages other than Recent and Map it stays stopped.
void TVardelMainForm::TagRefreshTimerTimer() {
    TagRefreshTimer.stop();
    // A program that has grown too large ends and starts again.
    if (memoryGuard_.Check(nullptr)) {
        // Only the wish is noted here; FormDestroy starts the new program.
        restartRequested = true;
    }
    const TContentPage page = ActivePage();
    if (page == TContentPage::Recent) {
        if (Now() >= nextRefreshAt && hooks.BuildRecentPage) {
            hooks.BuildRecentPage();
        }
    } else if (page == TContentPage::Map) {
        if (Now() >= nextRefreshAt && hooks.RefreshMapValues) {
            hooks.RefreshMapValues();
        }
        // Polled at each tick on the map page, independent of nextRefreshAt.
        if (hooks.PollMapBrowser) {
            hooks.PollMapBrowser();
        }
    } else {
        return;
    }
    TagRefreshTimer.start();
}

// A second call does nothing. The order is work first, then settings, database, guard and
// messenger, and the restart last.
void TVardelMainForm::FormDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    StopTimers();
    StartupTimer.stop();
    // An error in a hook skips the rest of this block but must not keep the settings from being
    // written or the database from being closed.
    try {
        if (hooks.StopCleanupThread) {
            hooks.StopCleanupThread();
        }
        if (hooks.ClearPlayer) {
            hooks.ClearPlayer();
        }
        if (hooks.ClearTags) {
            hooks.ClearTags();
        }
        if (hooks.ClearMapItems) {
            hooks.ClearMapItems();
        }
        ClearLocationRights();
    } catch (...) {
    }
    // A refused start leaves the settings to the running program; one that ended before
    // a login never read them and writes back only the guard.
    if (!refusedByGuard_) {
        // Has its own try, so that an ini file that cannot be written does not stop the closing
        // below.
        try {
            qorv::platform::TIniFile ini(DesktopIniFileName());
            WriteAppRunning(ini, 0);
            if (settingsRead_) {
                WriteSettings();
            }
        } catch (...) {
        }
    }
    if (database) {
        database->Close();
        database.reset();
    }
    // Released only after the database is closed, so the next program cannot get the guard while
    // the file is still held.
    guard_.Release();
    if (messengerHandle) {
        _TerminateMessengerApi(messengerHandle);
        messengerHandle = nullptr;
    }
    // Last of all, because the new program needs the guard that this one has just given up.
    if (restartRequested) {
        const QString line = options_.restartCommandLine.isEmpty()
                                 ? QLatin1Char('"') + QCoreApplication::applicationFilePath() + QLatin1Char('"')
                                 : options_.restartCommandLine;
        if (options_.restart) {
            options_.restart(line);
        } else {
            RestartProgram(line);
        }
    }
}

// Shared by the shutdown and by RunBackupFormAndClose. StartupTimer is not among these;
// FormDestroy stops it itself.
void TVardelMainForm::StopTimers() {
    TagRefreshTimer.stop();
    PeriodTimer.stop();
    PlayerTopTimer.stop();
    PlayerBottomTimer.stop();
}
