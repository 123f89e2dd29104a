// The window's construction: its controls, menus and pop-up menus, and the wiring of
// every command to its handler by name.
#include "desktop/mainwindow/forms/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "datastore/common/location_right.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"

namespace {

// The list is a function-local static, built at its first use, so a registration made during
// static initialisation finds it ready. RegisterMainFormExtension fills it and the constructor of
// TVardelMainForm walks through it.
QList<QPair<QString, TMainFormExtension>>& Extensions() {
    static QList<QPair<QString, TMainFormExtension>> extensions;
    return extensions;
}

// Hands back the same pointer with its own type, so that a control can be created, named and
// assigned in one expression. Names are read as Latin-1, so they must stay plain ASCII.
template <typename T>
T* Named(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

QWidget* Panel(QWidget* parent, const char* name) {
    return Named(new QWidget(parent), name);
}

// Makes a flat list out of a tree widget: without root decoration the rows have no expand marks.
// Columns and headings are left to the code that fills the grid. With the resize mode set below,
// neither the user nor a call to resizeSection can set a column's width.
QTreeWidget* Grid(QWidget* parent, const char* name) {
    auto* grid = Named(new QTreeWidget(parent), name);
    grid->setRootIsDecorated(false);
    grid->setAlternatingRowColors(true);
    // Columns as wide as their texts (names are not cut, ids take no room), the last
    // one takes what is left.
    grid->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->header()->setStretchLastSection(true);
    return grid;
}

// The button has no caption, so the hint is the only text that explains it. The icon comes from
// the parent's style, which is why the parent must not be null.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
    auto* button = Named(new QToolButton(parent), name);
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setAutoRaise(true);
    return button;
}

// A page whose content its library puts into the given holder.
QWidget* Holder(QWidget* parent, const char* name) {
    // The layout made here is found again through holder->layout(). Content has to be added to
    // that one, since Qt refuses a second layout on a widget that already has one.
    QWidget* holder = Panel(parent, name);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

}  // namespace

// Registering a name again drops the old entry and puts the new one at the end: "tree", "pages",
// then "tree" again leaves "pages", "tree". Extensions run in this order. A window reads the list
// once, in its constructor, so a later registration has no effect on windows that already exist.
void RegisterMainFormExtension(const QString& name, TMainFormExtension extension) {
    auto& extensions = Extensions();
    extensions.removeIf([&](const auto& entry) { return entry.first == name; });
    extensions.append({name, std::move(extension)});
}

// The parameter is moved into options_, so guard_ and memoryGuard_ must read options_ and not
// `options`, which is emptied by then. Members are initialised in the order in which the class
// declares them, so options_ has to stay declared ahead of both.
TVardelMainForm::TVardelMainForm(TMainFormOptions options, QWidget* owner)
    : QMainWindow(owner),
      options_(std::move(options)),
      guard_(options_.lockFileName.isEmpty() ? TStartGuard::DefaultLockFileName() : options_.lockFileName),
      memoryGuard_([this] {
          TMemoryGuard::Options memory;
          memory.Quit = options_.quit;
          memory.Restart = [](const QString&) {};  // the window starts the program itself
          return memory;
      }()) {
    setObjectName(QStringLiteral("VardelMainForm"));
    InitRegistryAndServiceNames();
    QFont arial = font();
    arial.setFamily(QStringLiteral("Arial"));
    setFont(arial);
    // The order matters. The pop-up menus and the wiring use the grids and buttons made by
    // BuildControls, which would otherwise still be unset pointers. Wiring last also means that
    // the page change signalled when the first tab is added reaches no hook or state update.
    BuildControls();
    BuildMenus();
    BuildPopupMenus();
    WireCommands();
    // The window's size includes the menu bar, so its height is added to leave 614 pixels for the
    // client area. The hint is asked for after BuildMenus, when the bar has its entries. The width
    // of 1008 is the sum of the splitter's first sizes, 224 and 784.
    resize(1008, 614 + menuBar()->sizeHint().height());

    mapBuiltAt = Now();
    startOfPeriod = Today();
    // A TDateTime counts days, so adding 1 makes the first period one whole day: a start of 46000
    // gives an end of 46001.
    endOfPeriod = startOfPeriod + 1;
    commandLine = TCommandLineArguments(options_.commandLine);

    // Only one program at a time may use a file database; server databases take any
    // number. The guard is taken here and checked again once the database is open.
    database = std::make_unique<TVardelDatabase>();
    // A server database never reaches Acquire, as the first test fails. On a refusal the window is
    // still built in full, but `database` is null from here on and refusedByGuard_ keeps the
    // reason.
    if (UsesFileDatabase() && !guard_.Acquire()) {
        refusedByGuard_ = true;
        database.reset();
    }

    // Extensions come last, so they find the finished controls and menus and can replace a command
    // handler set by WireCommands. They also run after a refusal by the guard, so each must allow
    // for a null `database`.
    for (const auto& extension : Extensions()) {
        extension.second(*this);
    }
}

// main() calls FormDestroy too, before the form goes out of scope. It then runs a second time from
// here, so it has to stay harmless when repeated.
TVardelMainForm::~TVardelMainForm() {
    FormDestroy();
}

// A null database counts as no file database, which lets this be called after the guard has
// refused the start. Otherwise the connection string decides: a non-empty SQLite file name in it
// means a file database.
bool TVardelMainForm::UsesFileDatabase() const {
    return database && !SqliteFileOf(database->ConnectionString()).isEmpty();
}

QString TVardelMainForm::FailedToOpenText() {
    return QStringLiteral("Failed to open! ") + BaseName;
}

// Builds the window from the top down: the button bar, then MainPanel with the title row, the
// splitter and the status line. Only MainPanel and the splitter's panel get a stretch factor, so
// they take the extra height when the window grows. Every control has a parent that deletes it, so
// the pointers kept in the members are not to be deleted by hand.
void TVardelMainForm::BuildControls() {
    FormClient = Panel(this, "FormClient");
    setCentralWidget(FormClient);
    auto* clientLayout = new QVBoxLayout(FormClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    SpeedPanel = Panel(FormClient, "SpeedPanel");
    auto* speedLayout = new QHBoxLayout(SpeedPanel);
    speedLayout->setContentsMargins(4, 2, 4, 2);
    saveAsBtn = SpeedButton(SpeedPanel, "saveAsBtn", QStringLiteral("Save as..."), QStyle::SP_DialogSaveButton);
    emailBtn = SpeedButton(SpeedPanel, "emailBtn", QStringLiteral("E-mail"), QStyle::SP_CommandLink);
    printBtn = SpeedButton(SpeedPanel, "printBtn", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
    SearchBtn = SpeedButton(SpeedPanel, "SearchBtn", QStringLiteral("Search for locations"),
                            QStyle::SP_FileDialogContentsView);
    PeriodBtn = SpeedButton(SpeedPanel, "PeriodBtn", QStringLiteral("Period selector"), QStyle::SP_FileDialogInfoView);
    RefreshBtn = SpeedButton(SpeedPanel, "RefreshBtn", QStringLiteral("Refresh content"), QStyle::SP_BrowserReload);
    CollectBtn = SpeedButton(SpeedPanel, "CollectBtn", QStringLiteral("Read out DAQ unit"), QStyle::SP_ArrowDown);
    // The menu items for the same commands start disabled as well, in BuildMenus. Button and item
    // are separate objects, so a change to one has to be made to the other.
    for (QToolButton* button : {saveAsBtn, emailBtn, printBtn}) {
        button->setEnabled(false);
    }
    CollectBtn->setEnabled(false);
    CollectBtn->hide();
    for (QToolButton* button : {saveAsBtn, emailBtn, printBtn, SearchBtn, PeriodBtn, RefreshBtn, CollectBtn}) {
        speedLayout->addWidget(button);
    }
    speedLayout->addStretch();
    clientLayout->addWidget(SpeedPanel);

    MainPanel = Panel(FormClient, "MainPanel");
    auto* mainLayout = new QVBoxLayout(MainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    clientLayout->addWidget(MainPanel, 1);

    TitlePanel = Panel(MainPanel, "TitlePanel");
    auto* titleLayout = new QHBoxLayout(TitlePanel);
    titleLayout->setContentsMargins(6, 2, 6, 2);
    BackBtn = SpeedButton(TitlePanel, "BackBtn", QStringLiteral("Go to parent location"), QStyle::SP_FileDialogToParent);
    TitleLabel = Named(new QLabel(QStringLiteral("Locations"), TitlePanel), "TitleLabel");
    TitleLabel->setTextFormat(Qt::PlainText);  // the selected location's name
    QFont titleFont = TitleLabel->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(19);
    TitleLabel->setFont(titleFont);
    PeriodBackBtn = SpeedButton(TitlePanel, "PeriodBackBtn", QStringLiteral("Step one period back in time"),
                                QStyle::SP_MediaSeekBackward);
    PeriodForwardBtn = SpeedButton(TitlePanel, "PeriodForwardBtn", QStringLiteral("Step one period forward in time"),
                                   QStyle::SP_MediaSeekForward);
    StartDateLab = Named(new QLabel(TitlePanel), "StartDateLab");
    StartTimeLab = Named(new QLabel(TitlePanel), "StartTimeLab");
    EndDateLab = Named(new QLabel(TitlePanel), "EndDateLab");
    EndTimeLab = Named(new QLabel(TitlePanel), "EndTimeLab");
    titleLayout->addWidget(BackBtn);
    titleLayout->addWidget(TitleLabel, 1);
    titleLayout->addWidget(PeriodBackBtn);
    for (QLabel* label : {StartDateLab, StartTimeLab, EndDateLab, EndTimeLab}) {
        titleLayout->addWidget(label);
    }
    titleLayout->addWidget(PeriodForwardBtn);
    mainLayout->addWidget(TitlePanel);

    SplitPanel = Panel(MainPanel, "SplitPanel");
    auto* splitLayout = new QHBoxLayout(SplitPanel);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    Splitter = Named(new QSplitter(Qt::Horizontal, SplitPanel), "Splitter");
    splitLayout->addWidget(Splitter);
    mainLayout->addWidget(SplitPanel, 1);

    NavPanel = Panel(Splitter, "NavPanel");
    // These limits hold for the splitter handle too: the tree can be dragged between 120 and 480
    // pixels wide, whatever the window's width.
    NavPanel->setMinimumWidth(120);
    NavPanel->setMaximumWidth(480);
    auto* navLayout = new QVBoxLayout(NavPanel);
    navLayout->setContentsMargins(0, 0, 0, 0);
    NavTree = Named(new QTreeWidget(NavPanel), "NavTree");
    NavTree->setHeaderHidden(true);
    navLayout->addWidget(NavTree);
    Splitter->addWidget(NavPanel);

    PagesHolder = Holder(Splitter, "PagesHolder");
    ContentPage = Named(new QTabWidget(PagesHolder), "ContentPage");
    ContentPage->setTabPosition(QTabWidget::South);
    PagesHolder->layout()->addWidget(ContentPage);
    Splitter->addWidget(PagesHolder);
    // Pane 1, the pages, takes the room gained by a wider window: growing from 1008 to 1208 pixels
    // adds 200 to the pages while the tree keeps its 224.
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({224, 784});

    TagsSheet = Holder(ContentPage, "TagsSheet");
    tagsGrid = Grid(TagsSheet, "tagsGrid");
    TagsSheet->layout()->addWidget(tagsGrid);

    MapSheet = Holder(ContentPage, "MapSheet");
    MapPanel = Named(new QScrollArea(MapSheet), "MapPanel");
    MapBrowser = Holder(MapPanel, "MapBrowser");
    MapPanel->setWidget(MapBrowser);
    // The map's holder follows the size of the visible area; scroll bars appear only once its
    // content needs a larger minimum size.
    MapPanel->setWidgetResizable(true);
    MapSheet->layout()->addWidget(MapPanel);

    RecentSheet = Holder(ContentPage, "RecentSheet");
    RecentBrowser = Holder(RecentSheet, "RecentBrowser");
    RecentSheet->layout()->addWidget(RecentBrowser);

    PlayerSheet = Holder(ContentPage, "PlayerSheet");

    ChartsSheet = Holder(ContentPage, "ChartsSheet");
    // A splitter adopts a widget created with it as parent as its next pane, so no addWidget is
    // needed here. The order of creation is the order on screen: the grid above, the chart below.
    // The report, asset and comment pages rely on the same rule.
    auto* chartsSplit = new QSplitter(Qt::Vertical, ChartsSheet);
    chartsGrid = Grid(chartsSplit, "chartsGrid");
    ChartPanel = Holder(chartsSplit, "ChartPanel");
    auto* chartFooter = Panel(ChartsSheet, "ChartFooter");
    auto* chartFooterLayout = new QHBoxLayout(chartFooter);
    chartFooterLayout->setContentsMargins(2, 0, 2, 0);
    LegendBox = Named(new QCheckBox(QStringLiteral("Show legend"), chartFooter), "LegendBox");
    UserChartPageNavigator = Holder(chartFooter, "UserChartPageNavigator");
    chartFooterLayout->addWidget(LegendBox);
    chartFooterLayout->addWidget(UserChartPageNavigator, 1);
    ChartsSheet->layout()->addWidget(chartsSplit);
    ChartsSheet->layout()->addWidget(chartFooter);

    ReportsSheet = Holder(ContentPage, "ReportsSheet");
    auto* reportsSplit = new QSplitter(Qt::Vertical, ReportsSheet);
    reportsGrid = Grid(reportsSplit, "reportsGrid");
    ReportPanel = Holder(reportsSplit, "ReportPanel");
    ReportBrowser = Holder(ReportPanel, "ReportBrowser");
    ReportPanel->layout()->addWidget(ReportBrowser);
    ReportBrowser->hide();
    ReportsSheet->layout()->addWidget(reportsSplit);

    HistorySheet = Holder(ContentPage, "HistorySheet");
    HistoryBrowser = Holder(HistorySheet, "HistoryBrowser");
    HistorySheet->layout()->addWidget(HistoryBrowser);

    AssetsSheet = Holder(ContentPage, "AssetsSheet");
    auto* assetsSplit = new QSplitter(Qt::Vertical, AssetsSheet);
    assetsGrid = Grid(assetsSplit, "assetsGrid");
    AssetPanel = Holder(assetsSplit, "AssetPanel");
    AssetBrowser = Holder(AssetPanel, "AssetBrowser");
    AssetPanel->layout()->addWidget(AssetBrowser);
    AssetBrowser->hide();
    AssetsSheet->layout()->addWidget(assetsSplit);

    CommentsSheet = Holder(ContentPage, "CommentsSheet");
    auto* commentsSplit = new QSplitter(Qt::Vertical, CommentsSheet);
    commentItemsGrid = Grid(commentsSplit, "commentItemsGrid");
    commentsGrid = Named(new QTableView(commentsSplit), "commentsGrid");
    commentNavigator = Holder(CommentsSheet, "commentNavigator");
    CommentsSheet->layout()->addWidget(commentsSplit);
    CommentsSheet->layout()->addWidget(commentNavigator);

    // The order of this table gives the tab indexes, Tags 0 to Comments 8, and ActivePage,
    // SetActivePage and Sheet convert TContentPage to and from them by a plain cast. A page added
    // or moved here must be added or moved in that enumeration as well, or a request for Charts,
    // index 4, would open another page.
    const struct {
        QWidget* sheet;
        const char* caption;
    } sheets[] = {{TagsSheet, "Tags"},       {MapSheet, "Map"},         {RecentSheet, "Recent"},
                  {PlayerSheet, "Player"},   {ChartsSheet, "Charts"},   {ReportsSheet, "Reports"},
                  {HistorySheet, "History"}, {AssetsSheet, "Assets"},   {CommentsSheet, "Comments"}};
    for (const auto& sheet : sheets) {
        ContentPage->addTab(sheet.sheet, QLatin1String(sheet.caption));
    }

    StatusPanel = Panel(MainPanel, "StatusPanel");
    auto* statusLayout = new QHBoxLayout(StatusPanel);
    statusLayout->setContentsMargins(6, 2, 6, 2);
    StatusLabel = Named(new QLabel(StatusPanel), "StatusLabel");
    StatusLabel->setTextFormat(Qt::PlainText);  // messages naming files and rows
    QPalette red = StatusLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    StatusLabel->setPalette(red);
    statusLayout->addWidget(StatusLabel, 1);
    mainLayout->addWidget(StatusPanel);

    // The timers only get their names and intervals here; none is started. StartupTimer fires once
    // per start, the others repeat until they are stopped.
    StartupTimer.setObjectName(QStringLiteral("StartupTimer"));
    StartupTimer.setInterval(100);
    StartupTimer.setSingleShot(true);
    TagRefreshTimer.setObjectName(QStringLiteral("TagRefreshTimer"));
    TagRefreshTimer.setInterval(100);
    PeriodTimer.setObjectName(QStringLiteral("PeriodTimer"));
    PeriodTimer.setInterval(6000);
    PlayerTopTimer.setObjectName(QStringLiteral("PlayerTopTimer"));
    PlayerTopTimer.setInterval(100);
    PlayerBottomTimer.setObjectName(QStringLiteral("PlayerBottomTimer"));
    PlayerBottomTimer.setInterval(100);
}

// For items of the main menu the object name and the command name are the same, so no twin is
// recorded.
QAction* TVardelMainForm::AddItem(QMenu* menu, const QString& caption, const QString& name) {
    return AddPopupItem(menu, caption, name, name);
}

// Registers the item under its own name and makes it run `command`. "LocNewPopMenu", for example,
// runs "LocNewMenu", and popupTwins_ keeps that pair, so one handler serves both menus. The
// handler is looked up on each click, so it may be set or replaced after the item was made. Names
// must be unique, since a second item of the same name would take the place of the first in
// actions_.
QAction* TVardelMainForm::AddPopupItem(QMenu* menu, const QString& caption, const QString& name,
                                       const QString& command) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    actions_.insert(name, action);
    if (command != name) {
        popupTwins_.insert(name, command);
    }
    connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    return action;
}

void TVardelMainForm::BuildMenus() {
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    // A null parent puts the menu on the menu bar. The menu and the action that opens it get the
    // same object name, so a search for either type finds it. Submenus are not entered in
    // actions_: Action() returns null for them, and their state is changed through menuAction().
    const auto submenu = [this](QMenu* parent, const QString& caption, const char* name) {
        QMenu* menu = parent ? parent->addMenu(caption) : MainMenu->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        return menu;
    };

    FileMenu = submenu(nullptr, QStringLiteral("&File"), "FileMenu");
    AddItem(FileMenu, QStringLiteral("&Save As..."), QStringLiteral("saveAsMenu"))->setEnabled(false);
    AddItem(FileMenu, QStringLiteral("&E-mail"), QStringLiteral("EmailMenu"))->setEnabled(false);
    AddItem(FileMenu, QStringLiteral("&Print"), QStringLiteral("printMenu"))->setEnabled(false);
    FileMenu->addSeparator();
    databaseMenu = submenu(FileMenu, QStringLiteral("&Database"), "databaseMenu");
    databaseMenu->menuAction()->setEnabled(false);
    AddItem(databaseMenu, QStringLiteral("&Backup"), QStringLiteral("backupMenu"));
    AddItem(databaseMenu, QStringLiteral("Bac&kup && compact"), QStringLiteral("compactMenu"))->setVisible(false);
    AddItem(databaseMenu, QStringLiteral("&Restore"), QStringLiteral("restoreMenu"));
    AddItem(databaseMenu, QStringLiteral("&Import"), QStringLiteral("importMenu"));
    AddItem(databaseMenu, QStringLiteral("&Clean up"), QStringLiteral("cleanupMenu"));
    QAction* reindex = AddItem(databaseMenu, QStringLiteral("Reinde&x"), QStringLiteral("reindexMenu"));
    reindex->setEnabled(false);
    reindex->setVisible(false);
    FileMenu->addSeparator();
    AddItem(FileMenu, QStringLiteral("E&xit"), QStringLiteral("ExitMenu"));

    EditMenu = submenu(nullptr, QStringLiteral("&Edit"), "EditMenu");
    AddItem(EditMenu, QStringLiteral("&Users"), QStringLiteral("UsersMenu"));
    EditMenu->addSeparator();
    LocationsMenu = submenu(EditMenu, QStringLiteral("&Locations"), "LocationsMenu");
    const QList<QPair<const char*, const char*>> locationItems = {
        {"&New", "LocNewMenu"},       {"&Clone", "LocCloneMenu"},
        {"&Delete", "LocDelMenu"},    {"&Rename", "LocRenameMenu"},
        {nullptr, nullptr},           {"Empty 'Deleted items'", "LocClearMenu"},
        {nullptr, nullptr},           {"Granted &Users", "LocUsersMenu"},
        {nullptr, nullptr},           {"Data &Import Wizard", "DataImportMenu"},
        {"&Visual Data Editor", "DataEditorMenu"}, {nullptr, nullptr},
        {"&Properties", "LocPropMenu"}};
    for (const auto& [caption, name] : locationItems) {
        // A null caption stands for a separator. This must be tested before the name is used, as
        // that is null too.
        if (!caption) {
            LocationsMenu->addSeparator();
            continue;
        }
        QAction* item = AddItem(LocationsMenu, QString::fromUtf8(caption), QLatin1String(name));
        // Just "Empty 'Deleted items'" starts enabled; the other location items start disabled.
        item->setEnabled(QLatin1String(name) == QLatin1String("LocClearMenu"));
    }
    TagsMenu = submenu(EditMenu, QStringLiteral("&Tags"), "TagsMenu");
    AddItem(TagsMenu, QStringLiteral("&New"), QStringLiteral("TagNewMenu"));
    AddItem(TagsMenu, QStringLiteral("&Clone"), QStringLiteral("TagCloneMenu"));
    AddItem(TagsMenu, QStringLiteral("&Delete"), QStringLiteral("TagDelMenu"));
    TagsMenu->addSeparator();
    AddItem(TagsMenu, QStringLiteral("&Properties"), QStringLiteral("TagPropMenu"));
    AddItem(TagsMenu, QStringLiteral("&Setpoints"), QStringLiteral("TagSetpointMenu"));
    AddItem(TagsMenu, QStringLiteral("Data"), QStringLiteral("TagDataMenu"));
    PanelsMenu = submenu(EditMenu, QStringLiteral("Instrumentation Panels"), "PanelsMenu");
    for (const char* caption : {"&New", "&Clone", "&Delete", "&Properties"}) {
        PanelsMenu->addAction(QString::fromUtf8(caption));
    }
    PanelsMenu->menuAction()->setVisible(false);
    // Each command name is put together as prefix, verb and "Menu": "Chart" and "Del" give
    // "ChartDelMenu". BuildPopupMenus composes the same names for its commands, so a changed
    // prefix or verb must be changed in both places or the pop-up item loses its handler.
    const struct {
        QMenu** menu;
        const char* caption;
        const char* name;
        const char* prefix;
    } objectMenus[] = {{&ChartsMenu, "&Charts", "ChartsMenu", "Chart"},
                       {&ReportsMenu, "&Reports", "ReportsMenu", "Report"},
                       {&AssetsMenu, "&Assets", "AssetsMenu", "Asset"}};
    for (const auto& m : objectMenus) {
        *m.menu = submenu(EditMenu, QString::fromUtf8(m.caption), m.name);
        for (const auto& [caption, verb] : {std::pair{"&New", "New"}, std::pair{"&Clone", "Clone"},
                                            std::pair{"&Delete", "Del"}, std::pair{"&Properties", "Prop"}}) {
            AddItem(*m.menu, QString::fromUtf8(caption),
                    QLatin1String(m.prefix) + QLatin1String(verb) + QStringLiteral("Menu"));
        }
    }
    EditMenu->addSeparator();
    AddItem(EditMenu, QStringLiteral("&Parameters/Units"), QStringLiteral("ParametersMenu"));
    AddItem(EditMenu, QStringLiteral("Con&version Tables/Functions"), QStringLiteral("CnvTablesMenu"));
    AddItem(EditMenu, QStringLiteral("&Name Tables"), QStringLiteral("NameTablesMenu"));
    AddItem(EditMenu, QStringLiteral("Report &Hosts"), QStringLiteral("HostsMenu"));

    ControlMenu = submenu(nullptr, QStringLiteral("&Control"), "ControlMenu");
    AddItem(ControlMenu, QStringLiteral("&Search..."), QStringLiteral("SearchMenu"));
    AddItem(ControlMenu, QStringLiteral("&Period selector"), QStringLiteral("PeriodMenu"));
    AddItem(ControlMenu, QStringLiteral("&Refresh"), QStringLiteral("RefreshMenu"));
    AddItem(ControlMenu, QStringLiteral("Read out &DAQ unit"), QStringLiteral("CollectMenu"))->setVisible(false);
    QAction* fullScreen = AddItem(ControlMenu, QStringLiteral("&Full Screen"), QStringLiteral("FullScreenMenu"));
    // Qt flips the check mark before it emits triggered, so the command's handler already sees the
    // new state.
    fullScreen->setCheckable(true);
    ServicesMenu = submenu(ControlMenu, QStringLiteral("Ser&vices"), "ServicesMenu");
    AddItem(ServicesMenu, QStringLiteral("Start all enabled services"), QStringLiteral("StartServicesMenu"));
    AddItem(ServicesMenu, QStringLiteral("Stop all running services"), QStringLiteral("StopServicesMenu"));
    ServicesMenu->menuAction()->setVisible(false);

    // This entry sits directly on the menu bar. AddItem works on a QMenu, so the name, the entry
    // in actions_ and the connection are made by hand here.
    AboutMenu = MainMenu->addAction(QStringLiteral("&About..."));
    AboutMenu->setObjectName(QStringLiteral("AboutMenu"));
    actions_.insert(QStringLiteral("AboutMenu"), AboutMenu);
    connect(AboutMenu, &QAction::triggered, this, [this] { RunCommand(QStringLiteral("AboutMenu")); });
}

void TVardelMainForm::BuildPopupMenus() {
    LocPopMenu = Named(new QMenu(this), "LocPopMenu");
    // The one location item whose command has no counterpart in the main menu:
    // Action("LocOpenMenu") gives null, and a click does nothing until a handler is set under that
    // name. As the default action it is shown emphasised.
    QAction* open = AddPopupItem(LocPopMenu, QStringLiteral("&Open"), QStringLiteral("LocOpenPopMenu"),
                                 QStringLiteral("LocOpenMenu"));
    LocPopMenu->setDefaultAction(open);
    const QList<QPair<const char*, const char*>> locationItems = {
        {"&New location", "LocNew"},       {"&Clone location", "LocClone"},
        {"&Rename", "LocRename"},          {"&Delete", "LocDel"},
        {"&Empty 'Deleted items'", "LocClear"}, {"Granted &Users", "LocUsers"},
        {"Data &Import Wizard", "DataImport"},  {"&Visual Data Editor", "LocData"},
        {"&Properties", "LocProp"}};
    for (const auto& [caption, stem] : locationItems) {
        // The stem gives both names: "LocClone" becomes the item "LocClonePopMenu" with the
        // command "LocCloneMenu".
        const QString name = QLatin1String(stem) + QStringLiteral("PopMenu");
        // The data editor's pop-up item is LocDataPopMenu, its main item DataEditorMenu.
        const QString command = QLatin1String(stem) == QLatin1String("LocData")
                                    ? QStringLiteral("DataEditorMenu")
                                    : QLatin1String(stem) + QStringLiteral("Menu");
        AddPopupItem(LocPopMenu, QString::fromUtf8(caption), name, command);
    }
    const struct {
        QMenu** menu;
        const char* name;
        const char* prefix;
        const char* noun;
    } objectPopups[] = {{&TagsPopMenu, "TagsPopMenu", "Tag", "tag"},
                        {&ChartsPopupMenu, "ChartsPopupMenu", "Chart", "chart"},
                        {&ReportsPopupMenu, "ReportsPopupMenu", "Report", "report"},
                        {&AssetsPopupMenu, "AssetsPopupMenu", "Asset", "asset"}};
    for (const auto& p : objectPopups) {
        *p.menu = Named(new QMenu(this), p.name);
        const QString prefix = QLatin1String(p.prefix);
        const QString noun = QLatin1String(p.noun);
        QList<QPair<QString, QString>> items = {{QStringLiteral("&New ") + noun, QStringLiteral("New")},
                                                {QStringLiteral("&Clone ") + noun, QStringLiteral("Clone")},
                                                {QStringLiteral("&Delete"), QStringLiteral("Del")},
                                                {QStringLiteral("&Properties"), QStringLiteral("Prop")}};
        // Tags have two commands more than the other objects; their names match the extra items of
        // TagsMenu, such as "TagSetpointMenu".
        if (prefix == QLatin1String("Tag")) {
            items << QPair{QStringLiteral("&Setpoints"), QStringLiteral("Setpoint")}
                  << QPair{QStringLiteral("Data"), QStringLiteral("Data")};
        }
        for (const auto& [caption, verb] : items) {
            AddPopupItem(*p.menu, caption, prefix + verb + QStringLiteral("PopMenu"),
                         prefix + verb + QStringLiteral("Menu"));
        }
    }
    const QList<QPair<QTreeWidget*, QMenu*>> views = {{NavTree, LocPopMenu},
                                                       {tagsGrid, TagsPopMenu},
                                                       {chartsGrid, ChartsPopupMenu},
                                                       {reportsGrid, ReportsPopupMenu},
                                                       {assetsGrid, AssetsPopupMenu}};
    for (const auto& [view, menu] : views) {
        view->setContextMenuPolicy(Qt::NoContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view = view, menu = menu](const QPoint& position) { ShowPopup(view, menu, position); });
    }
}

// The command states are brought up to date before the menu opens, so its items fit the current
// selection. For a tree the position counts from the viewport, which lies below the header: with a
// header 24 pixels high, mapping through the view itself would open the menu 24 pixels too high.
void TVardelMainForm::ShowPopup(QWidget* view, QMenu* menu, const QPoint& position) {
    UpdateCommandStates();
    QPoint global = view->mapToGlobal(position);
    if (auto* tree = qobject_cast<QTreeWidget*>(view)) {
        global = tree->viewport()->mapToGlobal(position);
    }
    menu->popup(global);
}

// Connects commands to methods by name, then buttons, timers and selection changes. Commands
// missing from the table, such as "SearchMenu" or "BackBtn", do nothing until SetCommandHandler
// gives them a handler. A method listed here must take no arguments and return nothing.
void TVardelMainForm::WireCommands() {
    const QList<QPair<const char*, void (TVardelMainForm::*)()>> handlers = {
        {"ExitMenu", &TVardelMainForm::ExitMenuClick},
        {"AboutMenu", &TVardelMainForm::AboutMenuClick},
        {"LocUsersMenu", &TVardelMainForm::LocUsersMenuClick},
        {"LocPropMenu", &TVardelMainForm::LocPropMenuClick},
        {"DataEditorMenu", &TVardelMainForm::EditDataMenuClick},
        {"DataImportMenu", &TVardelMainForm::DataImportMenuClick},
        {"ParametersMenu", &TVardelMainForm::ParametersMenuClick},
        {"CnvTablesMenu", &TVardelMainForm::CnvTablesMenuClick},
        {"NameTablesMenu", &TVardelMainForm::NameTablesMenuClick},
        {"HostsMenu", &TVardelMainForm::HostsMenuClick},
        {"UsersMenu", &TVardelMainForm::UsersMenuClick},
        {"backupMenu", &TVardelMainForm::backupMenuClick},
        {"restoreMenu", &TVardelMainForm::restoreMenuClick},
        {"importMenu", &TVardelMainForm::importMenuClick},
        {"cleanupMenu", &TVardelMainForm::cleanupMenuClick},
        {"compactMenu", &TVardelMainForm::compactMenuClick},
        {"reindexMenu", &TVardelMainForm::reindexMenuClick},
        {"FullScreenMenu", &TVardelMainForm::FullScreenMenuClick},
        // Refresh re-applies the rights and reloads the tree until the tags grid owns it.
        {"RefreshMenu", &TVardelMainForm::ApplyUserRights},
    };
    for (const auto& [name, handler] : handlers) {
        // The handler is copied into the lambda by an explicit capture, as the loop variable it
        // comes from is gone when the command runs.
        SetCommandHandler(QLatin1String(name), [this, handler = handler] { (this->*handler)(); });
    }
    // The buttons share the command of the menu item but don't go through its action. Disabling
    // the item therefore doesn't stop the button, which needs its own setEnabled.
    const QList<QPair<QToolButton*, const char*>> buttons = {{saveAsBtn, "saveAsMenu"}, {emailBtn, "EmailMenu"},
                                                              {printBtn, "printMenu"},   {SearchBtn, "SearchMenu"},
                                                              {PeriodBtn, "PeriodMenu"}, {RefreshBtn, "RefreshMenu"},
                                                              {CollectBtn, "CollectMenu"}};
    for (const auto& [button, command] : buttons) {
        connect(button, &QToolButton::clicked, this, [this, command = QString::fromLatin1(command)] {
            RunCommand(command);
        });
    }
    connect(BackBtn, &QToolButton::clicked, this, [this] { RunCommand(QStringLiteral("BackBtn")); });
    connect(PeriodBackBtn, &QToolButton::clicked, this, [this] { RunCommand(QStringLiteral("PeriodBackBtn")); });
    connect(PeriodForwardBtn, &QToolButton::clicked, this,
            [this] { RunCommand(QStringLiteral("PeriodForwardBtn")); });
    connect(&StartupTimer, &QTimer::timeout, this, &TVardelMainForm::StartupTimerTimer);
    connect(&TagRefreshTimer, &QTimer::timeout, this, &TVardelMainForm::TagRefreshTimerTimer);
    connect(ContentPage, &QTabWidget::currentChanged, this, [this] {
        // Hooks are tested at the time of the signal, so they can be set after the wiring or left
        // empty. The hook runs first, so that the command states are worked out from what it has
        // changed.
        if (hooks.ContentPageChange) {
            hooks.ContentPageChange();
        }
        UpdateCommandStates();
    });
    connect(NavTree, &QTreeWidget::currentItemChanged, this, [this] {
        // Stored before the hook runs, so the hook already sees the new location. It is null when
        // the tree has no current item, for instance after it was cleared.
        currentLocationNode = NavTree->currentItem();
        if (hooks.LocationSelected) {
            hooks.LocationSelected();
        }
        UpdateCommandStates();
    });
    for (QTreeWidget* grid : {tagsGrid, chartsGrid, reportsGrid, assetsGrid}) {
        connect(grid, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommandStates(); });
    }
}

// A second call for the same name replaces the handler, which is how an extension takes over a
// built-in command. An empty function turns the command into one that does nothing.
void TVardelMainForm::SetCommandHandler(const QString& commandName, std::function<void()> handler) {
    commandHandlers_.insert(commandName, std::move(handler));
}

void TVardelMainForm::RunCommand(const QString& commandName) {
    // value() returns a copy, so a handler may replace itself through SetCommandHandler while it
    // is running. For an unknown name the copy is empty and the command is ignored.
    const auto handler = commandHandlers_.value(commandName);
    if (handler) {
        handler();
    }
}

// Returns null for a name that was never added, so callers must check the result or be sure of the
// name.
QAction* TVardelMainForm::Action(const QString& name) const {
    return actions_.value(name);
}

TContentPage TVardelMainForm::ActivePage() const {
    // With no tabs the index is -1, which max() turns into page 0, so the cast never gets a
    // negative value.
    return static_cast<TContentPage>(std::max(0, ContentPage->currentIndex()));
}

// A real change of page emits currentChanged, so the page hook and the state update run before
// this returns. Setting the page that is already active triggers neither.
void TVardelMainForm::SetActivePage(TContentPage page) {
    ContentPage->setCurrentIndex(static_cast<int>(page));
}

QWidget* TVardelMainForm::Sheet(TContentPage page) const {
    return ContentPage->widget(static_cast<int>(page));
}
