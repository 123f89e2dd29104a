/*
 * Starts the main window with a database setting that cannot be opened and follows the way out of
 * it. The scripted dialogs run in the order in which they are queued: first the properties dialog,
 * which receives the working connection string, then the database check. After that the command
 * line's user must be logged in, and the registry must hold the string that the window really
 * uses.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "datastore/common/program_names.h"
#include "desktop/datatools/database/login_db_dlg.h"
#include "desktop/mainwindow/shell/desktop_session.h"
#include "platform/registry.h"
#include "tests/desktop/support/desktop_window_test.h"

// A start that cannot open its database offers "Database Properties"; the database
// given there is stored and opened, checked and logged into.
namespace {

using namespace qorv::platform;

class PropertiesAtStartTest : public qorv::testing::DesktopWindowTest {};

TEST_P(PropertiesAtStartTest, TheDatabaseGivenAtAFailedStartIsStoredAndOpened) {
    qorv::testing::UseDatabaseInRegistry("Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=none;");
    ui.dialogs.push_back([this](QDialog& shown) {
        auto& dialog = static_cast<TloginDbDlg&>(shown);
        // Called by hand, so the test does not wait for the dialog's timer.
        dialog.CheckTimerTimer();
        EXPECT_EQ(dialog.connectionEdit->toPlainText(),
                  "Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=none;");
        dialog.connectionEdit->setPlainText(testDatabase->ConnectionString());
        dialog.OKBtnClick();
        return dialog.result();
    });
    TMainFormOptions options;
    options.commandLine =
        QStringLiteral("USER=%1&PASSWORD=%2").arg(fixture.administratorName, fixture.administratorPassword);
    options.lockFileName = lockFolder.filePath("desktop.lock");
    options.quit = [this](int code) { quitCodes << code; };
    options.openHooks.IsElevated = [] { return true; };
    // The start's wait for a database that comes up later passes at once.
    options.openHooks.ClockMs = [elapsed = qint64(0)]() mutable { return elapsed += 60000; };
    options.openHooks.Sleep = [](int) {};
    auto form = std::make_unique<TVardelMainForm>(options);
    // Answers the second dialog, the check of the newly given database, which closes by itself
    // once it has finished.
    ui.dialogs.push_back(qorv::testing::RunUntilClosed(10000));
    form->FormCreate();

    ASSERT_FALSE(form->StartFailed()) << ui.messages.join('|').toStdString();
    EXPECT_TRUE(ui.dialogsRun.contains("TloginDbDlg"));
    EXPECT_TRUE(ui.dialogsRun.contains("TCheckDbDlg"));
    EXPECT_EQ(CurrentUserId(), 1);
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKeyReadOnly(RegistryRootKey));
    // The stored string must not carry a password in any spelling of the key, hence the comparison
    // without regard to case.
    EXPECT_FALSE(registry.ReadString("DataSource").contains("Password=", Qt::CaseInsensitive));
    EXPECT_EQ(form->database->ConnectionString(), registry.ReadString("DataSource"));
}

QORV_INSTANTIATE_DATABASE_TEST(PropertiesAtStartTest);

}  // namespace
