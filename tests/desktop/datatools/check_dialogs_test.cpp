/*
 * Opens the check and re-index dialogs by name through the dialog registry and compares their
 * outcome with direct calls to CheckDatabase and CheckIndexes on the same database. The shared
 * Show helper puts the fixture's database into the request and returns the dialog's result, while
 * the notice or error text comes back in the request's statusText. The last test takes the launch
 * catalogue instead and runs the window itself.
 */
#include <gtest/gtest.h>

#include <QDialog>

#include "datastore/schema/database_check.h"
#include "desktop/datatools/database/check_db_dlg.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/mainwindow/startup/index_check.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"

// The check and re-index dialogs as the main window and the backup form open them:
// by class name, run to their end by the dialog runner.
namespace {

using qorv::testing::TScriptedUi;

class CheckDialogsTest : public qorv::testing::DatabaseTest {
protected:
    // The components are registered before a test calls Show, which looks dialogs up by class
    // name.
    void SetUp() override {
        DatabaseTest::SetUp();
        RegisterDesktopComponents();
    }
    int Show(const QString& name, TDialogRequest& request) {
        request.database = db;
        return DesktopDialogs().Show(name, request);
    }
    TScriptedUi ui;
};

TEST_P(CheckDialogsTest, CheckBuildsAnEmptyDatabaseAndPassesOnItsNotice) {
    TDialogRequest request;
    ASSERT_EQ(Show("TCheckDbDlg", request), QDialog::Accepted) << request.statusText.toStdString();
    EXPECT_EQ(ui.dialogsRun, QStringList{"TCheckDbDlg"});
    // The notice of a second check of the same database is the one the dialog gave.
    QString notice;
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice));
    EXPECT_EQ(request.statusText, notice);
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::None);
}

// The view occupies the name params, so the check cannot succeed. The text in the request must
// then equal the connection's own LastError.
TEST_P(CheckDialogsTest, AViewInPlaceOfATableEndsWithCancelAndTheConnectionsError) {
    db->Execute("CREATE VIEW params AS SELECT 1 AS x");
    TDialogRequest request;
    EXPECT_EQ(Show("TCheckDbDlg", request), QDialog::Rejected);
    EXPECT_FALSE(request.statusText.isEmpty());
    EXPECT_EQ(request.statusText, db->LastError);
}

// With flag set, the re-index is accepted but the dropped index is still missing, so CheckIndexes
// asks for All. Clearing flag on the same request restores it and the answer becomes None.
TEST_P(CheckDialogsTest, ReindexOfTheConfigurationLeavesTheDataTablesIndexes) {
    ASSERT_TRUE(CheckDatabase(db));
    db->Execute(IsPostgreSQL() ? "DROP INDEX meakey1" : "DROP INDEX MeaKey1");
    TDialogRequest request;
    request.flag = true;
    EXPECT_EQ(Show("TReindexDbDlg", request), QDialog::Accepted) << db->LastError.toStdString();
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::All);

    request.flag = false;
    EXPECT_EQ(Show("TReindexDbDlg", request), QDialog::Accepted) << db->LastError.toStdString();
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::None);
}

TEST_P(CheckDialogsTest, TheDialogsCanBeOpenedAlone) {
    const QStringList names = LaunchableWindows().Names();
    for (const char* name : {"check_database", "reindex_database", "database_properties"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    // Shown alone, the check runs once painted and closes itself.
    auto window = LaunchableWindows().Create("check_database", TLaunchFixture{db});
    auto* dialog = qobject_cast<TCheckDbDlg*>(window.get());
    // ASSERT is needed because the pointer is dereferenced next. It stays valid only as long as
    // window, which owns the dialog.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(qorv::testing::RunUntilClosed(60000)(*dialog), QDialog::Accepted);
    EXPECT_TRUE(dialog->ErrorText.isEmpty());
}

QORV_INSTANTIATE_DATABASE_TEST(CheckDialogsTest);

}  // namespace
