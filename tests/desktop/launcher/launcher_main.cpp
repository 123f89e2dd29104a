// Opens a window or dialog of the desktop program by name on a fresh SQLite fixture
// database (locations, tags of every type, values, tag 1001 with every limit set; users
// ADMINISTRATOR and VIEWER).
//
//   qorvDesktopLauncher --list                       the registered names
//   qorvDesktopLauncher NAME                         opens it for a person to use
//   qorvDesktopLauncher NAME --screenshot [FOLDER]   renders it offscreen into FOLDER/NAME.png
//   qorvDesktopLauncher --all --screenshot [FOLDER]  renders every registered one
//
// Settings, registry and runtime files go to a temporary folder, removed at the end,
// whatever QORV_CONFIG_DIR and its kin say: the caller's configuration (a system started
// with scripts/run-system) is never written.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <clocale>
#include <cstdio>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/pages/view/page_view.h"
#include "platform/process.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/tagconfig_fixture.h"
#include "tests/support/test_environment.h"

namespace {

void Settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// A window whose pages are in the web engine (the kiosk's map, built at start-up) is
// grabbed once they have loaded and been drawn.
void WaitForPages(QWidget& window) {
    bool waited = false;
    for (TPageView* view : window.findChildren<TPageView*>()) {
        if (!view->ShownFile().isEmpty()) {
            view->WaitUntilLoaded(20000);
            waited = true;
        }
    }
    if (waited) {
        Settle(1000);
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qorvDesktopLauncher --list | NAME [--screenshot [FOLDER]] | --all --screenshot [FOLDER]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    const int shot = args.indexOf(QStringLiteral("--screenshot"));
    const bool screenshot = shot >= 0;
    QString folder = QStringLiteral("build/screenshots");
    if (screenshot && shot + 1 < args.size() && !args[shot + 1].startsWith(QLatin1String("--"))) {
        folder = args.takeAt(shot + 1);
    }
    if (screenshot) {
        args.removeAt(shot);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }

    qorv::platform::UseCachedTimeZone();
    QTemporaryDir sandbox;
    qorv::testing::UsePrivateFolders(sandbox.path(), qorv::testing::TCallerFolders::Replace);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    InitRegistryAndServiceNames();
    RegisterDesktopComponents();
    TWindowCatalog& catalog = LaunchableWindows();

    if (args.value(0) == QLatin1String("--list")) {
        for (const QString& name : catalog.Names()) {
            std::printf("%s\n", qPrintable(name));
        }
        return 0;
    }
    QStringList names;
    if (args.value(0) == QLatin1String("--all") && screenshot) {
        names = catalog.Names();
    } else if (args.size() == 1 && catalog.Names().contains(args[0])) {
        names << args[0];
    } else {
        return Usage();
    }

    const QString connectionString = QStringLiteral("Provider=SQLite;Data Source=%1/fixture.db;").arg(sandbox.path());
    qorv::testing::UseDatabaseInRegistry(connectionString);
    TVardelDatabase database;
    if (!database.OpenDatabase()) {
        std::fprintf(stderr, "cannot open the fixture database: %s\n", qPrintable(database.LastError));
        return 1;
    }
    const TLaunchFixture fixture = qorv::testing::FillDesktopFixture(&database);
    qorv::testing::FillTagConfigFixture(&database);
    qorv::testing::FillSetpointsFixture(&database);

    if (!screenshot) {
        std::unique_ptr<QWidget> window = catalog.Create(names[0], fixture);
        window->show();
        QApplication::setQuitOnLastWindowClosed(true);
        return application.exec();
    }
    QDir().mkpath(folder);
    int failures = 0;
    for (const QString& name : names) {
        std::unique_ptr<QWidget> window = catalog.Create(name, fixture);
        if (!window) {
            ++failures;
            continue;
        }
        window->show();
        Settle(300);  // start-up timers, layouts
        WaitForPages(*window);
        const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (!window->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        window->close();
        window.reset();
        Settle(20);
    }
    return failures == 0 ? 0 : 1;
}
