/*
 * Checks the main window from start to end: which menus each role gets, what is saved on closing,
 * and how the start behaves when it is refused, cancelled or interrupted by a signal. Most tests
 * start the window through the fixture, run commands by action name and read back widgets,
 * settings and the messages collected by the scripted user interface. FormDestroy is a separate
 * step that tests call themselves, because the settings are saved and the running guard is
 * released there. Dialog registry, prompt, memory probe and signal handlers are shared by the
 * process, so a test that changes them must put them back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTreeWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

#include "datastore/common/program_names.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/stored_run_bounds.h"
#include "datastore/sql/connection.h"
#include "desktop/datatools/datatools_components.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/forms/about_box.h"
#include "desktop/mainwindow/forms/login_dialog.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/forms/quit_signal_close.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/desktop_session.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/mainwindow/startup/index_check.h"
#include "platform/ini_file.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/desktop_window_test.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::ShowAndSettle;

// The window on the fixture database, started as the program starts it.
class MainFormTest : public qorv::testing::DesktopWindowTest {
protected:
    std::unique_ptr<TVardelMainForm> StartAdministrator() {
        return Start(fixture.administratorName, fixture.administratorPassword);
    }
    // The action is used without a null check, so the name must be that of an existing action.
    bool Enabled(TVardelMainForm& form, const char* name) { return form.Action(QLatin1String(name))->isEnabled(); }
    // Opens the settings by file name on each call, so a check after FormDestroy does not use an
    // object from before it.
    qorv::platform::TIniFile Ini() { return qorv::platform::TIniFile(DesktopIniFileName()); }
};

// The program's own message boxes (the "Delete host" question, a report's failure) show
// names from the database as typed, not as markup.
TEST(WidgetPrompt, MessagesAndQuestionsShowTheirTextAsTyped) {
    TUserPrompt& saved = Prompt();
    // Without a replacement prompt the real message boxes appear. The earlier one is put back
    // before the first ASSERT, which could otherwise leave the test with the wrong prompt in
    // place.
    SetPrompt(nullptr);
    const QString text = QStringLiteral("Delete host Res \"East\" <b>&</b>?");
    QList<QPair<QString, Qt::TextFormat>> shown;
    QTimer closer;
    // ShowError and Confirm block in an event loop of their own. The timer fires inside that loop,
    // notes the text and format and closes the box; it must be running before the first call.
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.append({box->text(), box->textFormat()});
            // Closing with No is what makes Confirm return false.
            box->done(QMessageBox::No);
        }
    });
    closer.start(10);
    Prompt().ShowError(nullptr, text);
    EXPECT_FALSE(Prompt().Confirm(nullptr, text));
    SetPrompt(&saved);
    // One entry per call, so each box was seen once and closed at the first tick.
    ASSERT_EQ(shown.size(), 2);
    for (const auto& [boxText, format] : shown) {
        EXPECT_EQ(boxText, text);
        EXPECT_EQ(format, Qt::PlainText);
    }
}

TEST_P(MainFormTest, AdministratorGetsTheEditingMenus) {
    auto form = StartAdministrator();
    ASSERT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
    EXPECT_EQ(CurrentUserId(), 1);
    EXPECT_EQ(form->windowTitle(), "QORV-Lumetrax");
    EXPECT_TRUE(form->canEdit);
    EXPECT_TRUE(form->LocationsMenu->menuAction()->isEnabled());
    EXPECT_TRUE(form->databaseMenu->menuAction()->isEnabled());
    EXPECT_TRUE(Enabled(*form, "UsersMenu"));
    EXPECT_TRUE(form->ContentPage->isTabVisible(static_cast<int>(TContentPage::Tags)));
    EXPECT_EQ(form->NavTree->contextMenuPolicy(), Qt::CustomContextMenu);
    // The guard is set to 1 only on a file database. The default of -1 tells a missing entry from
    // a stored 0.
    EXPECT_EQ(Ini().ReadInteger("SETTINGS", "apprunning", -1), IsPostgreSQL() ? 0 : 1);
    EXPECT_EQ(form->Action("compactMenu")->isVisible(), !IsPostgreSQL());
    // Called explicitly because this step writes the settings and clears the guard that the next
    // lines read.
    form->FormDestroy();
    EXPECT_EQ(Ini().ReadInteger("SETTINGS", "apprunning", -1), 0);
    EXPECT_TRUE(Ini().ValueExists("SETTINGS", "navpanelwidth"));
}

TEST_P(MainFormTest, OtherUsersViewOnly) {
    auto form = Start(fixture.viewerName, fixture.viewerPassword);
    ASSERT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
    EXPECT_EQ(form->windowTitle(), "QORV-Lumetrax (View only)");
    // The platform adds the display name to titles that differ from it.
    EXPECT_EQ(QApplication::applicationDisplayName(), form->windowTitle());
    // For a viewer the menus stay in place but are disabled, the tree has no context menu, and the
    // Tags page is hidden.
    EXPECT_FALSE(form->canEdit);
    EXPECT_TRUE(form->tagDoubleClickOpensData);
    for (QMenu* menu : {form->LocationsMenu, form->TagsMenu, form->ChartsMenu, form->ReportsMenu, form->AssetsMenu}) {
        EXPECT_FALSE(menu->menuAction()->isEnabled()) << menu->objectName().toStdString();
    }
    for (const char* name : {"ParametersMenu", "CnvTablesMenu", "NameTablesMenu", "UsersMenu", "HostsMenu"}) {
        EXPECT_FALSE(Enabled(*form, name)) << name;
    }
    EXPECT_FALSE(form->databaseMenu->menuAction()->isEnabled());
    EXPECT_EQ(form->NavTree->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(form->ContentPage->isTabVisible(static_cast<int>(TContentPage::Tags)));
    EXPECT_TRUE(ui.questions.isEmpty());  // no index check for them
}

TEST_P(MainFormTest, AQuitSignalClosesAsExitDoesAndTheSessionIsKept) {
    auto form = StartAdministrator();
    ASSERT_FALSE(form->StartFailed()) << ui.messages.join("|").toStdString();
    // The location and the folder are set to values that can be recognised in the settings
    // afterwards.
    form->NavTree->setCurrentItem(form->hooks.FindLocationNode(102));
    form->saveaspath = QStringLiteral("/tmp/saved pages");
    ShowAndSettle(*form);
    // The handler has to be installed before the signal is raised, otherwise SIGTERM would end the
    // test process.
    CloseMainWindowsOnQuitSignals();
    ::raise(SIGTERM);
    QDeadlineTimer deadline(5000);
    // The window closes through the event loop and not inside raise, so events are processed until
    // it is hidden or five seconds have passed.
    while (form->isVisible() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(form->isVisible());
    // What the program does once its event loop has ended.
    form->FormDestroy();
    EXPECT_EQ(Ini().ReadInteger("SETTINGS", "lastLocation", 0), 102);
    EXPECT_EQ(Ini().ReadString("SETTINGS", "saveaspath"), "/tmp/saved pages");
    EXPECT_EQ(Ini().ReadInteger("SETTINGS", "apprunning", -1), 0);
    // The signal stopped every stored query of the process for good; the tests after
    // this one run theirs again.
    QDeadlineTimer stopped(30000);
    while (!AllStoredRunsCancelled() && !stopped.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The switch applies to the whole process. It is turned back below only after the cancelling
    // is complete.
    EXPECT_TRUE(AllStoredRunsCancelled());
    AllowStoredRunsAgain();
    // Ctrl+C ends the test program again (SIGTERM stays caught for the next database).
    std::signal(SIGINT, SIG_DFL);
}

// SIGTERM at the login that comes back after "Change Data Source" and a cancelled
// data-source dialog ends the start there, without a failure to report; the program
// then ends (it does not go on to its event loop) and the file database is free again.
TEST_P(MainFormTest, AQuitSignalAtTheLoginAfterChangingTheDataSourceEndsTheStart) {
    // Builds the form by hand, since the dialogs have to be queued before FormCreate runs them.
    TMainFormOptions options;
    options.lockFileName = lockFolder.filePath("desktop.lock");
    // A fixed answer, so the start does not depend on the rights of the account that runs the
    // tests.
    options.openHooks.IsElevated = [] { return true; };
    auto form = std::make_unique<TVardelMainForm>(options);
    CloseMainWindowsOnQuitSignals();
    // Handlers are used in the order they are queued: login, data source, login again. The first
    // chooses another data source, the second cancels, the third receives the signal.
    ui.dialogs.push_back([](QDialog& login) {
        ShowAndSettle(login);
        static_cast<TloginDlg&>(login).connectionBtn->click();
        return login.result();
    });
    ui.dialogs.push_back([](QDialog& dataSource) {
        EXPECT_EQ(dataSource.objectName(), "loginDbDlg");
        return int(QDialog::Rejected);  // Cancel
    });
    ui.dialogs.push_back([](QDialog& login) {
        EXPECT_NE(qobject_cast<TloginDlg*>(&login), nullptr);
        ShowAndSettle(login);
        ::raise(SIGTERM);
        // FormCreate is still running at this point and waits for the dialog, so the events that
        // close it have to be processed here.
        QDeadlineTimer deadline(5000);
        while (login.isVisible() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_FALSE(login.isVisible());
        return login.result();
    });
    // Runs all three dialogs before it returns.
    form->FormCreate();
    EXPECT_EQ(ui.dialogsRun.filter(QRegularExpression("^Tlogin")), (QStringList{"TloginDlg", "TloginDbDlg", "TloginDlg"}));
    // The start counts as failed and as asked to quit. The second flag is what separates this from
    // a database that could not be opened.
    EXPECT_TRUE(form->QuitRequested());
    EXPECT_TRUE(form->StartFailed());
    EXPECT_TRUE(ui.messages.filter(TVardelMainForm::FailedToOpenText()).isEmpty()) << ui.messages.join("|").toStdString();
    form->FormDestroy();
    // The form has to be gone completely before another start can take the file database.
    form.reset();
    auto next = StartAdministrator();
    EXPECT_FALSE(next->StartFailed()) << ui.messages.join("|").toStdString();
    std::signal(SIGINT, SIG_DFL);
}

// A refused automatic login leaves the dialog to the user; cancelling it ends the start,
// and since the database did open, no failure to open it is reported.
TEST_P(MainFormTest, CancelledLoginEndsTheStartWritingOnlyTheGuard) {
    auto form = Start(fixture.viewerName, QStringLiteral("wrong"));
    EXPECT_TRUE(form->StartFailed());
    EXPECT_TRUE(ui.messages.filter(TVardelMainForm::FailedToOpenText()).isEmpty()) << ui.messages.join("|").toStdString();
    EXPECT_FALSE(form->StatusLabel->text().startsWith(TVardelMainForm::FailedToOpenText()));
    form->FormDestroy();
    // Only the guard entry is present: a start that never got past the login must not overwrite
    // saved settings such as the last location.
    EXPECT_EQ(Ini().ReadSection("SETTINGS"), QStringList{"apprunning"});
}

TEST_P(MainFormTest, SecondStartOnAFileDatabaseIsRefused) {
    auto first = StartAdministrator();
    ASSERT_FALSE(first->StartFailed());
    auto second = StartAdministrator();
    if (IsPostgreSQL()) {
        EXPECT_FALSE(second->StartFailed());  // any number on a server database
        return;
    }
    // RefusedByGuard separates a second running program from other reasons for a failed start.
    EXPECT_TRUE(second->RefusedByGuard());
    EXPECT_TRUE(second->StartFailed());
    EXPECT_EQ(ui.messages.last(), "Failed to open! qorvLumetrax");
    // The refused form goes through its normal end as well, and this must not clear the guard that
    // belongs to the first.
    second->FormDestroy();
    second.reset();
    // The refused start leaves the running program's guard alone, and refuses again.
    EXPECT_EQ(Ini().ReadInteger("SETTINGS", "apprunning", -1), 1);
    auto third = StartAdministrator();
    EXPECT_TRUE(third->RefusedByGuard());
    third.reset();
    // The first form still exists after this call, so the guard is released by FormDestroy and not
    // by the destructor.
    first->FormDestroy();
    auto fourth = StartAdministrator();
    EXPECT_FALSE(fourth->StartFailed());
}

TEST_P(MainFormTest, MissingDialogIsReportedAndChangesNothing) {
    // The backup form and the users list are registered by the data tools; taken out here
    // to show that the commands which would close the connection leave it open when the
    // form is missing.
    DesktopDialogs().Unregister("TBackupForm");
    // The registry belongs to the whole process; the call at the end of the test registers both
    // dialogs again.
    DesktopDialogs().Unregister("TUsersDlg");
    auto form = StartAdministrator();
    // Started so that a command which stops refreshing before it finds the form missing would be
    // noticed.
    form->TagRefreshTimer.start();
    for (const char* command : {"UsersMenu", "restoreMenu", "importMenu"}) {
        form->RunCommand(QLatin1String(command));
    }
    EXPECT_EQ(ui.messages.mid(ui.messages.size() - 3),
              (QStringList{"Users is not available yet", "Restore is not available yet", "Import is not available yet"}));
    EXPECT_EQ(form->StatusLabel->text(), "Import is not available yet ");
    // The missing form is noticed before any question is asked, so the user does not confirm
    // something that cannot happen.
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_TRUE(form->database->Connected());
    EXPECT_TRUE(form->TagRefreshTimer.isActive());
    RegisterDataToolsComponents();
}

TEST_P(MainFormTest, RestoreClosesTheConnectionOnlyAfterYes) {
    // Both start with values the handler must change: a mode still at -1 means that the form was
    // never opened.
    bool connectedInForm = true;
    int mode = -1;
    DesktopDialogs().Register("TBackupForm", [&](TDialogRequest& request) {
        connectedInForm = request.database ? request.database->Connected() : false;
        auto* form = static_cast<TVardelMainForm*>(request.owner);
        connectedInForm = form->database->Connected();
        mode = request.mode;
        return 0;
    });
    auto form = StartAdministrator();
    ShowAndSettle(*form);
    form->TagRefreshTimer.start();
    ui.answers = {false};
    form->RunCommand("restoreMenu");
    // After No the form is not opened, and both the timer and the connection stay as they were.
    EXPECT_EQ(mode, -1);
    EXPECT_TRUE(form->TagRefreshTimer.isActive());
    EXPECT_TRUE(form->database->Connected());

    ui.answers = {true};
    form->RunCommand("restoreMenu");
    // The handler refers to local variables of this test, so it has to be replaced before they go
    // out of scope.
    RegisterDataToolsComponents();
    EXPECT_EQ(mode, 1);
    // The connection was already closed when the form opened, and not merely after it returned.
    EXPECT_FALSE(connectedInForm);
    EXPECT_FALSE(form->TagRefreshTimer.isActive());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(ui.questions.last().startsWith("Restoring the database requires"));
}

TEST_P(MainFormTest, MemoryGuardEndsWithCodeOneAndStartsAgain) {
    auto form = StartAdministrator();
    // Reports 2048 MiB, that is 2147483648 bytes, which is enough for the guard to act.
    SetMemoryProbe([] { return std::uint64_t(2048) * 1024 * 1024; });
    form->SetActivePage(TContentPage::Recent);
    // The memory check is part of the refresh timer's work, so calling its handler directly avoids
    // waiting for a tick.
    form->TagRefreshTimerTimer();
    SetMemoryProbe({});
    EXPECT_EQ(quitCodes, QList<int>{1});
    EXPECT_TRUE(form->restartRequested);
    // The restart is only requested so far. The new program is launched from FormDestroy, whose
    // command line carries the user name but no password.
    EXPECT_TRUE(restarts.isEmpty());
    form->FormDestroy();
    EXPECT_EQ(restarts, QStringList{"\"qorvLumetrax\" \"USER=ADMINISTRATOR\""});
}

TEST_P(MainFormTest, FullScreenTwiceGivesTheNormalLayoutBack) {
    auto form = StartAdministrator();
    ShowAndSettle(*form);
    // Full screen moves the title panel to another parent, so the normal one is remembered to
    // compare with afterwards.
    QWidget* titleParent = form->TitlePanel->parentWidget();
    form->RunCommand("FullScreenMenu");
    EXPECT_TRUE(form->Action("FullScreenMenu")->isChecked());
    EXPECT_FALSE(form->MainPanel->isVisible());
    EXPECT_TRUE(form->TitlePanel->isVisible());
    EXPECT_EQ(form->TitlePanel->parentWidget(), form->FormClient);
    form->RunCommand("FullScreenMenu");
    EXPECT_FALSE(form->Action("FullScreenMenu")->isChecked());
    EXPECT_TRUE(form->MainPanel->isVisible());
    EXPECT_EQ(form->TitlePanel->parentWidget(), titleParent);
    EXPECT_EQ(form->ContentPage->parentWidget(), form->PagesHolder);
}

TEST_P(MainFormTest, KioskShowsOnlyTheMap) {
    // The third argument is added to the command line; L101 is the code of the location to show.
    auto form = Start(fixture.viewerName, fixture.viewerPassword, "&KIOSK=L101");
    ShowAndSettle(*form);
    EXPECT_TRUE(form->KioskLayout());
    EXPECT_FALSE(form->MainMenu->isVisible());
    EXPECT_FALSE(form->MainPanel->isVisible());
    EXPECT_FALSE(form->SpeedPanel->isVisible());
    EXPECT_EQ(form->MapPanel->parentWidget(), form->FormClient);
}

TEST_P(MainFormTest, IndexCheckAsksAndRepairs) {
    // The index is dropped before the window starts, because the check is part of the start.
    db->Execute(IsPostgreSQL() ? "DROP INDEX meakey1" : "DROP INDEX MeaKey1");
    // One yes for the repair question. It must be queued before the start, which asks during its
    // own run.
    ui.answers = {true};
    auto form = StartAdministrator();
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(ui.questions[0], IndexRepairQuestion(TIndexRepair::All));
    EXPECT_TRUE(ui.dialogsRun.contains("TReindexDbDlg"));
    // Checks again through the form's own connection: after the repair no index is reported as
    // missing.
    EXPECT_EQ(CheckIndexes(form->database.get()), TIndexRepair::None);

    ui.answers = {true};
    form->RunCommand("reindexMenu");
    EXPECT_EQ(ui.messages.last(), "Indices successfully re-created!");
}

TEST_P(MainFormTest, AboutBoxShowsTitleAndVersion) {
    auto form = StartAdministrator();
    // The handler inspects the box and returns at once, so nothing has to close it.
    ui.dialogs.push_back([](QDialog& box) {
        auto& about = static_cast<TAboutBox&>(box);
        EXPECT_EQ(about.TitleLabel->text(), "QORV-Lumetrax");
        EXPECT_EQ(about.VersionLabel->text(), "V1.0");
        return 0;
    });
    form->RunCommand("AboutMenu");
    EXPECT_EQ(ui.dialogsRun.last(), "TAboutBox");
}

QORV_INSTANTIATE_DATABASE_TEST(MainFormTest);

}  // namespace
