#pragma once

// Fixture of the tests that start the desktop program's window on the fixture database
// (both backends), logged in from the command line as the program is.

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "desktop/desktop_components.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/private_work_folder.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"

namespace qorv::testing {

class DesktopWindowTest : public DatabaseTest {
protected:
    TPrivateWorkFolder privateWorkFolder;

    void SetUp() override {
        DatabaseTest::SetUp();
        RegisterDesktopComponents();
        QFile::remove(DesktopIniFileName());
        fixture = StartFromDesktopFixture(*this);
        ASSERT_FALSE(HasFatalFailure());
        UseDatabaseInRegistry(testDatabase->ConnectionString());
    }

    // The window after FormCreate; the login dialog runs unscripted (a refused login
    // stays open: no need to wait long for it).
    std::unique_ptr<TVardelMainForm> Start(const QString& user, const QString& password,
                                           const QString& extra = QString()) {
        TMainFormOptions options;
        options.commandLine = QStringLiteral("USER=%1&PASSWORD=%2").arg(user, password) + extra;
        options.lockFileName = lockFolder.filePath("desktop.lock");
        options.quit = [this](int code) { quitCodes << code; };
        options.restart = [this](const QString& line) { restarts << line; };
        options.restartCommandLine = QStringLiteral("\"qorvLumetrax\" \"USER=%1\"").arg(user);
        auto form = std::make_unique<TVardelMainForm>(options);
        ui.dialogs.push_back(RunUntilClosed(password == QLatin1String("wrong") ? 500 : 10000));
        form->FormCreate();
        return form;
    }

    TScriptedUi ui;
    TLaunchFixture fixture;
    QTemporaryDir lockFolder;
    QList<int> quitCodes;
    QStringList restarts;
};

}  // namespace qorv::testing
