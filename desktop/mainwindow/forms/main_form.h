#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "datastore/common/date_time.h"
#include "desktop/mainwindow/rights/command_states.h"
#include "desktop/mainwindow/rights/user_rights.h"
#include "desktop/mainwindow/startup/command_line_arguments.h"
#include "desktop/mainwindow/startup/desktop_settings.h"
#include "desktop/mainwindow/startup/open_and_login.h"
#include "desktop/mainwindow/startup/start_guard.h"
#include "messenger/qorvmsgr.h"
#include "unattended/memory_guard.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QSplitter;
class QTableView;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TLocationRight;
class TVardelDatabase;
struct TDialogRequest;

// What the window calls in the libraries that build its tree and pages. Each hook is
// set by the library that owns it (through a form extension) and does nothing until
// then.
struct TMainFormHooks {
    // Location tree: load it from the top with the inherited right, find a location by
    // its code (0 when none), find its node, react to a newly selected location.
    std::function<void(int inheritedRight)> LoadLocationTree;
    std::function<int(const QString& code)> LocationIdByCode;
    std::function<QTreeWidgetItem*(int locationId)> FindLocationNode;
    std::function<void()> LocationSelected;
    // Tags grid: the tags of the selected location.
    std::function<void()> LoadLocationTags;
    // A row of a grid (tags, charts, reports, assets) dragged onto a location: whether
    // the grid offers one, and the drop that moves it there.
    std::function<bool(QObject* sourceGrid)> CanDropRow;
    std::function<void(QObject* sourceGrid, int locationId)> DropRow;
    // Starts a clean-up of the history of detached tags.
    std::function<void()> StartCleanupThread;
    // Pages: the map (built once the window shows, refreshed on the refresh timer),
    // the recent values, the page change, and what is released at the end.
    std::function<void()> BuildMapPage;
    std::function<void()> BuildRecentPage;
    std::function<void()> RefreshMapValues;
    std::function<void()> PollMapBrowser;
    std::function<void()> ContentPageChange;
    std::function<void()> ClearPlayer;
    // What page switching (ContentPageChange) runs for the active page, set by the
    // library of each page: History, Player (axis boxes, then the player), Reports,
    // Charts, Assets, Comments; and the comments query closed before any page is built.
    std::function<void()> BuildHistoryPage;
    std::function<void()> FillPlayerAxisBoxes;
    std::function<void()> BuildPlayer;
    std::function<void()> ShowReport;
    std::function<void()> ShowChart;
    std::function<void()> LoadAssets;
    std::function<void()> LoadComments;
    std::function<void()> CloseComments;
    std::function<void()> ClearTags;
    std::function<void()> ClearMapItems;
    // Charts page: a chart is shown (for the commands that need content).
    std::function<bool()> ChartShown;
    // Charts and reports: the lists of the selected location, on every selection.
    std::function<void()> LoadCharts;
    std::function<void()> LoadReports;
    // The clean-up thread is stopped at the end.
    std::function<void()> StopCleanupThread;
    // Companion services of the Control menu (administrators outside kiosk mode).
    std::function<void()> BuildServicesMenu;
};

// Things a test or the launcher puts in place of the real ones.
struct TMainFormOptions {
    // The command line as name=value pairs joined by "&".
    QString commandLine;
    // The full command line the program is started again with after a memory exit.
    QString restartCommandLine;
    // Overrides of the start-up passes (clock, sleep, elevation, dialogs).
    TOpenAndLogin::Hooks openHooks;
    // Ends the event loop with an exit code (default QCoreApplication::exit).
    std::function<void(int)> quit;
    // Starts the program again (default RestartProgram).
    std::function<void(const QString&)> restart;
    // The start guard's lock file (default in the runtime folder).
    QString lockFileName;
};

// The desktop program's window. Its controls carry the names the other desktop
// libraries look them up by; its commands run through named handlers that those
// libraries set (SetCommandHandler) for the commands they own.
class TVardelMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TVardelMainForm(TMainFormOptions options = {}, QWidget* owner = nullptr);
    ~TVardelMainForm() override;

    // Start-up: registry, work files, open and login, settings, index check, rights,
    // messenger, start location, layout.
    void FormCreate();
    // End: stops the work, writes the settings, closes the database and the messenger,
    // and starts the program again after a memory exit. Runs once.
    void FormDestroy();

    bool OpenDatabaseAndLogin();
    // A failure: a message box with the warning icon (when the text is not empty) and
    // the red status line.
    void ShowStatus(const QString& text);
    void StartupTimerTimer();
    void TagRefreshTimerTimer();

    // Rights and command states.
    void ApplyUserRights();
    void UpdateCommandStates();
    int LocationRightOf(int locationId) const;
    int ReadLocationAccessRight(int locationId, int inherited);
    void ClearLocationRights();
    bool HasDisplayRight(int value, int mask) const;
    bool HasLocationDisplayRight(int locationId, int value, int mask) const;
    // The LOCID of a tree node (column 0, Qt::UserRole); 0 for none.
    static int LocationIdOf(const QTreeWidgetItem* node);
    int SelectedLocationId() const;

    // Menu commands that open dialogs of other libraries.
    void ExitMenuClick();
    void AboutMenuClick();
    void LocUsersMenuClick();
    void LocPropMenuClick();
    void EditDataMenuClick();
    void DataImportMenuClick();
    void ParametersMenuClick();
    void CnvTablesMenuClick();
    void NameTablesMenuClick();
    void HostsMenuClick();
    void UsersMenuClick();
    void backupMenuClick();
    void restoreMenuClick();
    void importMenuClick();
    void cleanupMenuClick();
    void compactMenuClick();
    void reindexMenuClick();
    void FullScreenMenuClick();

    // Shows a registered dialog with the window as owner on the window's connection;
    // without it, "<title> is not available yet" goes to ShowStatus and -1 comes back.
    int OpenDialog(const QString& name, const QString& title, TDialogRequest& request);
    // The database check and the re-index, through their dialogs when registered and
    // directly otherwise. False with the text to show.
    bool RunDatabaseCheck(TVardelDatabase& database, QString& statusText);
    bool RunReindex(bool configurationOnly);

    // The command a menu item, pop-up item or button runs, by the main-menu item's
    // name ("LocNewMenu", "TagDelMenu", ...). A command without a handler does nothing.
    void SetCommandHandler(const QString& commandName, std::function<void()> handler);
    void RunCommand(const QString& commandName);
    // The main-menu item or pop-up item of that name.
    QAction* Action(const QString& name) const;

    TMainFormHooks hooks;

    // --- controls ---
    QWidget* FormClient;  // the form's client area
    QWidget* SpeedPanel;
    QToolButton *saveAsBtn, *emailBtn, *printBtn, *SearchBtn, *PeriodBtn, *RefreshBtn, *CollectBtn;
    QWidget* MainPanel;
    QWidget* TitlePanel;
    QLabel* TitleLabel;
    QToolButton *BackBtn, *PeriodBackBtn, *PeriodForwardBtn;
    QLabel *StartDateLab, *StartTimeLab, *EndDateLab, *EndTimeLab;
    QWidget* StatusPanel;
    QLabel* StatusLabel;
    QWidget* SplitPanel;
    QSplitter* Splitter;
    QWidget* NavPanel;
    QTreeWidget* NavTree;
    QWidget* PagesHolder;
    QTabWidget* ContentPage;
    QWidget *TagsSheet, *MapSheet, *RecentSheet, *PlayerSheet, *ChartsSheet, *ReportsSheet, *HistorySheet,
        *AssetsSheet, *CommentsSheet;
    QTreeWidget* tagsGrid;
    QScrollArea* MapPanel;
    QWidget* MapBrowser;
    QWidget* RecentBrowser;
    QTreeWidget* chartsGrid;
    QWidget* ChartPanel;
    QCheckBox* LegendBox;
    QWidget* UserChartPageNavigator;
    QTreeWidget* reportsGrid;
    QWidget* ReportPanel;
    QWidget* ReportBrowser;
    QWidget* HistoryBrowser;
    QTreeWidget* assetsGrid;
    QWidget* AssetPanel;
    QWidget* AssetBrowser;
    QTreeWidget* commentItemsGrid;
    QTableView* commentsGrid;  // edits the comment rows in place (its model is the Comments page's)
    QWidget* commentNavigator;

    QTimer StartupTimer, TagRefreshTimer, PeriodTimer, PlayerTopTimer, PlayerBottomTimer;

    QMenuBar* MainMenu;
    QMenu *FileMenu, *databaseMenu, *EditMenu, *LocationsMenu, *TagsMenu, *PanelsMenu, *ChartsMenu, *ReportsMenu,
        *AssetsMenu, *ControlMenu, *ServicesMenu;
    QAction* AboutMenu;
    QMenu *LocPopMenu, *TagsPopMenu, *ChartsPopupMenu, *ReportsPopupMenu, *AssetsPopupMenu;

    // --- working state ---
    std::unique_ptr<TVardelDatabase> database;
    TCommandLineArguments commandLine;
    int userRole = 0;
    bool canEdit = false;
    bool visitorRight = false, operatorRight = false, supervisorRight = false;
    int roleFlags = 0;
    int currentLocationId = 0;
    QTreeWidgetItem* currentLocationNode = nullptr;
    QTreeWidgetItem* rootLocationNode = nullptr;
    QTreeWidgetItem* deletedItemsNode = nullptr;
    QList<TLocationRight*> locationRights;
    QString locationPath;
    int draggedItemId = 0;
    TDateTime startOfPeriod = 0, endOfPeriod = 0;
    int autoRefresh = 0, groupBy = 0, viewmode = 0;
    QString saveaspath;
    SEARCHINFO searchInfo;
    TDesktopSettings settings;  // as read at start (player and legend values for their pages)
    MESSENGERAPIHANDLE* messengerHandle = nullptr;
    TDateTime refreshInterval = 1.0 / 1440;
    TDateTime nextRefreshAt = 0;
    QString historyPageFileA, historyPageFileB, recentPageFileA, recentPageFileB, mapPageFileA, mapPageFileB,
        mapPictureFile;
    QString reportFiles[3];
    int reportFileIndex = 0;
    QString reportDataFile;
    QString assetFiles[3];
    int assetFileIndex = 0;
    TDateTime mapBuiltAt = 0;
    bool restartRequested = false;
    // A view-only user's double click on a tag opens its data instead of its properties.
    bool tagDoubleClickOpensData = false;

    TContentPage ActivePage() const;
    // Makes the page active; the page change rebuilds it. A page already active is left
    // as it is (not rebuilt): this is SelectPage.
    void SetActivePage(TContentPage page);
    QWidget* Sheet(TContentPage page) const;
    bool FullScreenLayout() const { return fullScreenLayout_; }
    bool KioskLayout() const { return kioskLayout_; }
    // The start guard refused this start (another program uses the file database).
    bool RefusedByGuard() const { return refusedByGuard_; }
    // The start failed (refused, no database, no login): the window closes unshown.
    bool StartFailed() const { return startFailed_; }
    // The program is asked to end (SIGTERM): the start stops after the step that runs
    // and the window closes as File > Exit closes it.
    void RequestQuit();
    bool QuitRequested() const { return quitRequested_; }

    static QString FailedToOpenText();

signals:
    // After the rights were applied (login, Refresh).
    void UserRightsApplied();

private:
    void BuildControls();
    void BuildMenus();
    void BuildPopupMenus();
    void WireCommands();
    void ReadRegistryValues();
    void SetWorkFiles();
    void ReadSettings();
    void WriteSettings();
    void CheckIndexesAtStart();
    void StartLocation();
    void ApplyLayout();
    void SetFullScreenLayout(bool on);
    void StopTimers();
    // Closes the connection, shows the backup form in the mode, closes the window.
    void RunBackupFormAndClose(int mode, const QString& title);
    QAction* AddItem(QMenu* menu, const QString& caption, const QString& name);
    QAction* AddPopupItem(QMenu* menu, const QString& caption, const QString& name, const QString& command);
    void ShowPopup(QWidget* view, QMenu* menu, const QPoint& position);
    bool UsesFileDatabase() const;

    TMainFormOptions options_;
    TStartGuard guard_;
    TMemoryGuard memoryGuard_;
    QHash<QString, QAction*> actions_;
    QHash<QString, QString> popupTwins_;  // pop-up item name -> main-menu item name
    QHash<QString, std::function<void()>> commandHandlers_;
    bool refusedByGuard_ = false;
    bool startFailed_ = false;
    bool quitRequested_ = false;
    bool loginCancelled_ = false;
    bool settingsRead_ = false;
    bool destroyed_ = false;
    bool fullScreenLayout_ = false;
    bool kioskLayout_ = false;
};

// Libraries that add to the window (tree, pages, services) register an extension; each
// new window runs every extension at the end of its construction, where the extension
// sets its hooks and command handlers and creates its own objects as children.
using TMainFormExtension = std::function<void(TVardelMainForm&)>;
void RegisterMainFormExtension(const QString& name, TMainFormExtension extension);
