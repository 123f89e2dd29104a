#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "datastore/common/program_names.h"
#include "datastore/maintenance/database_kind.h"
#include "datastore/maintenance/service_pause.h"
#include "datastore/maintenance/snapshot.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/datatools/backup/backup_form.h"
#include "desktop/datatools/backup/backup_form_path.h"
#include "desktop/datatools/datatools_components.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/services/service_control.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"
#include "tests/support/window_screenshot.h"

// The backup form: which path a run takes, what it remembers, and whole backups and
// restores through the form on both kinds of database.
namespace qorv::testing {
namespace {

// The permission bits of a file, -1 when it is missing.
int FileMode(const QString& path) {
    struct stat status {};
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. No real
    // mode equals -1, so a missing file fails any comparison with a mode.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Sets exactly one of the two flags, so each case is clearly a file database or a server.
TDatabaseKind BackupFormKind(bool sqlite) {
    TDatabaseKind kind;
    kind.IsSqlite = sqlite;
    kind.IsServer = !sqlite;
    return kind;
}

TEST(BackupFormPathTest, PathFollowsKindModeAndExtension) {
    struct TCase {
        bool sqlite;
        int mode;
        const char* file;
        TBackupPath path;
    };
    // On a server the extension decides: .bak in either case takes the snapshot or restore path,
    // while .db goes table by table. An import copies tables on both kinds, and the clean-up needs
    // no file. Backup with compaction exists for SQLite alone.
    const TCase cases[] = {
        {true, bmBackup, "a.db", TBackupPath::Snapshot},
        {true, bmRestore, "a.db", TBackupPath::Restore},
        {true, bmImport, "a.db", TBackupPath::TableCopy},
        {true, bmCleanUp, "", TBackupPath::CleanUpOnly},
        {true, bmBackupAndCompact, "a.db", TBackupPath::SnapshotThenCompact},
        {false, bmBackup, "a.bak", TBackupPath::Snapshot},
        {false, bmBackup, "a.BAK", TBackupPath::Snapshot},
        {false, bmRestore, "a.bak", TBackupPath::Restore},
        {false, bmBackup, "a.db", TBackupPath::TableCopy},
        {false, bmRestore, "a.db", TBackupPath::TableCopy},
        {false, bmImport, "a.db", TBackupPath::TableCopy},
        {false, bmCleanUp, "", TBackupPath::CleanUpOnly},
        {false, bmBackupAndCompact, "a.bak", TBackupPath::Unsupported},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ChooseBackupPath(BackupFormKind(c.sqlite), c.mode, c.file), c.path)
            << c.sqlite << " mode " << c.mode << " " << c.file;
    }
}

TEST(BackupFormPathTest, DumpFilesOnlyForTheServerOutsideTheImport) {
    // The extension is compared without regard to case, so x.DB passes.
    EXPECT_TRUE(BackupFileAccepted(BackupFormKind(true), bmBackup, "x.DB"));
    EXPECT_FALSE(BackupFileAccepted(BackupFormKind(true), bmBackup, "x.bak"));
    EXPECT_FALSE(BackupFileAccepted(BackupFormKind(true), bmBackup, "x.mdb"));
    EXPECT_TRUE(BackupFileAccepted(BackupFormKind(false), bmRestore, "x.bak"));
    // An import reads its source table by table, so the server's own dump format is refused there
    // although a restore accepts it.
    EXPECT_FALSE(BackupFileAccepted(BackupFormKind(false), bmImport, "x.bak"));
    // The dot in the folder name b.c must not count; the extension comes from the file name.
    EXPECT_EQ(BackupFileExtension("/a/b.c/x.bak"), ".bak");
}

// Gives each test a sample table, a folder for backup files and forms that leave the services
// alone.
class BackupFormTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Settings saved by an earlier test, such as a remembered backup file, would change how a
        // new form starts. TearDown removes the file again for the tests that follow.
        QFile::remove(DesktopIniFileName());
        db->Execute("CREATE TABLE backupformsamples (id INTEGER PRIMARY KEY, value VARCHAR(20))");
        SetRows({"one", "two"});
        // A name with an apostrophe and a blank must reach the tools unchanged.
        backupFile = folder.filePath(IsPostgreSQL() ? "it's a backup.bak" : "it's a backup.db");
    }
    void TearDown() override {
        QFile::remove(DesktopIniFileName());
        DatabaseTest::TearDown();
    }

    // Needs the fixture's connection to be open. Ids count from 1 in the order of the list, which
    // Rows() sorts by. The values go into the statement between quotes, so they must not contain
    // an apostrophe.
    void SetRows(const QStringList& values) {
        db->Execute("DELETE FROM backupformsamples");
        for (int i = 0; i < values.size(); ++i) {
            db->Execute(QStringLiteral("INSERT INTO backupformsamples (id, value) VALUES (%1, '%2')").arg(i + 1).arg(values[i]));
        }
    }
    QStringList Rows() {
        // A connection of its own, because the fixture's is often closed at this point and the
        // stored state is what counts.
        auto connection = testDatabase->Connect();
        TADOQuery query(connection.get());
        query.SetSQL("SELECT value FROM backupformsamples ORDER BY id");
        QStringList values;
        try {
            query.Open();
        } catch (const std::exception&) {
            // A missing table becomes a value that no expected list contains, so the comparison
            // fails with a readable text instead of an exception.
            return {"<no table>"};
        }
        for (; !query.Eof(); query.Next()) {
            values << query.FieldByName("value")->AsString();
        }
        return values;
    }

    std::unique_ptr<TBackupForm> Form(int mode) {
        auto form = std::make_unique<TBackupForm>(nullptr, mode);
        form->UseDatabase(TDatabaseLogin{testDatabase->ConnectionString(), db->UserName, db->Password});
        // A short wait between steps keeps the tests quick.
        form->StepMilliseconds = 5;
        // Reports that no service was stopped, while the start callback counts its calls. That
        // callback uses the fixture, so the form must not outlive it.
        form->Library.StopHolders = [] { return QStringList(); };
        form->Library.StartHolders = [this](const QStringList&) { ++servicesStarted; };
        return form;
    }
    // Starts with Yes to the question and runs until the result page.
    QString Run(TBackupForm& form, const QString& file) {
        form.SetBackupFile(file);
        // Replaces earlier answers with a single Yes. A run that asks twice has to be driven by
        // hand, as the tests for aborting and for services do.
        ui.answers = {true};
        form.StartBtnClick();
        const QDeadlineTimer deadline(60000);
        // A start that is refused does not show the progress page, so the loop ends at once and
        // the memo is returned as it stands. After a minute the loop gives up, and the caller's
        // checks fail instead of the test hanging.
        while (form.PageControl->currentWidget() == form.ProgressSheet && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
        }
        return form.ResultMemo->toPlainText();
    }

    TScriptedUi ui;
    QTemporaryDir folder;
    QString backupFile;
    int servicesStarted = 0;
};

TEST_P(BackupFormTest, BackupThenRestoreGivesTheContentAtTheBackup) {
    // Closed so that the form works on a database that the test itself is not holding.
    db->Close();
    {
        auto form = Form(bmBackup);
        const QString memo = Run(*form, backupFile);
        EXPECT_EQ(form->PageControl->currentWidget(), form->ResultSheet) << qPrintable(memo);
        EXPECT_TRUE(memo.contains("Database backup completed!")) << qPrintable(memo);
        SaveScreenshot(*form, IsPostgreSQL() ? "backup_form_result_pg.png" : "backup_form_result.png");
    }
    ASSERT_TRUE(QFileInfo::exists(backupFile));
    // The backup holds the users table: private, as the database is.
    EXPECT_EQ(FileMode(backupFile), 0600);
    ASSERT_TRUE(db->OpenDatabase());
    // Changed after the backup, so that "one" and "two" can only come back through the restore.
    SetRows({"changed"});
    db->Close();
    {
        auto form = Form(bmRestore);
        const QString memo = Run(*form, backupFile);
        EXPECT_TRUE(memo.contains("Database successfully restored!")) << qPrintable(memo);
        EXPECT_FALSE(memo.contains("Operation has failed!")) << qPrintable(memo);
    }
    EXPECT_EQ(Rows(), (QStringList{"one", "two"}));
    // The restore puts a new file in place of the old one, and both the new file and any earlier
    // copy kept next to it as bck* must stay private.
    if (!IsPostgreSQL()) {
        const QString databaseFile = SqliteFileOf(testDatabase->ConnectionString());
        EXPECT_EQ(FileMode(databaseFile), 0600);
        for (const QString& kept : QDir(QFileInfo(databaseFile).absolutePath()).entryList({"bck*"})) {
            EXPECT_EQ(FileMode(QFileInfo(databaseFile).absolutePath() + "/" + kept), 0600) << qPrintable(kept);
        }
    }
    // Only the backup remembers its file.
    EXPECT_EQ(qorv::platform::TIniFile(DesktopIniFileName()).ReadString("SETTINGS", "backupfile"), backupFile);
}

TEST_P(BackupFormTest, RestoringANonBackupOrACutBackupFailsAndChangesNothing) {
    db->Close();
    {
        auto form = Form(bmBackup);
        Run(*form, backupFile);
    }
    QFile whole(backupFile);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray backup = whole.readAll();
    const QString extension = IsPostgreSQL() ? ".bak" : ".db";
    // One file is no backup at all, and the other is the first half of a real one, which starts
    // correctly and fails further on.
    const QList<QPair<QString, QByteArray>> files = {{"bogus" + extension, QByteArray(4096, 'x')},
                                                      {"cut" + extension, backup.left(backup.size() / 2)}};
    ASSERT_TRUE(db->OpenDatabase());
    // The rows now differ from the backup, so a restore that got through even partly would show.
    SetRows({"after"});
    db->Close();
    for (const auto& [name, content] : files) {
        const QString path = folder.filePath(name);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        auto form = Form(bmRestore);
        const QString memo = Run(*form, path);
        EXPECT_EQ(form->PageControl->currentWidget(), form->ResultSheet) << qPrintable(name);
        // The failure line has to come last, and the size check below asks for more than two lines
        // so that the tool's own message is known to be there.
        EXPECT_TRUE(memo.endsWith("Operation has failed!")) << qPrintable(memo);
        EXPECT_GT(memo.split('\n').size(), 2) << "the tool's message is shown: " << qPrintable(memo);
        EXPECT_EQ(Rows(), (QStringList{"after"})) << qPrintable(name);
    }
}

TEST_P(BackupFormTest, FailedCompactionKeepsTheDatabaseAndRestartsServices) {
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "the compaction is SQLite's";
    }
    db->Close();
    {
        auto form = Form(bmBackup);
        Run(*form, backupFile);
    }
    auto form = Form(bmRestore);
    // Takes the place of the compaction: it stops and starts the services as a real run would and
    // then reports a failure, so the form's handling of the failure can be seen without damaging a
    // file.
    form->Library.Compact = [](const QString&, const TCompactionOptions& options) {
        // The stop runs first, as its result is the argument of the start.
        options.StartServices(options.StopServices());
        TCompactionResult result;
        result.Outcome = TCompactionOutcome::Failed;
        result.Detail = "injected";
        return result;
    };
    const QString memo = Run(*form, backupFile);
    EXPECT_TRUE(memo.contains("Failed to restore the database!")) << qPrintable(memo);
    EXPECT_TRUE(memo.contains("injected"));
    // The start is called once even though the list of stopped services is empty.
    EXPECT_EQ(servicesStarted, 1);
    EXPECT_EQ(Rows(), (QStringList{"one", "two"}));
}

TEST_P(BackupFormTest, BackupAndCompactLeavesNoOldCopy) {
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "offered for SQLite only";
    }
    db->Close();
    const QString databaseFile = SqliteFileOf(testDatabase->ConnectionString());
    auto form = Form(bmBackupAndCompact);
    const QString memo = Run(*form, backupFile);
    EXPECT_TRUE(memo.contains("Database backup and compact completed!")) << qPrintable(memo);
    // Copies of the old database would be named bck* and lie next to it; after a compaction none
    // may remain.
    EXPECT_TRUE(QDir(QFileInfo(databaseFile).absolutePath()).entryList({"bck*"}).isEmpty());
    EXPECT_EQ(Rows(), (QStringList{"one", "two"}));
    EXPECT_EQ(FileMode(databaseFile), 0600);
    EXPECT_EQ(FileMode(backupFile), 0600);
}

// Every mode that takes a file refuses the open database under any of its names, with
// the main window's own connection still writing: nothing is written, the file stays
// sound.
TEST_P(BackupFormTest, TheOpenDatabaseIsRefusedAsTheFileOfEveryModeWhateverItsName) {
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "file databases only";
    }
    const QString databaseFile = SqliteFileOf(testDatabase->ConnectionString());
    const QString symbolic = folder.filePath("symbolic.db");
    const QString hard = folder.filePath("hard.db");
    // The same file reached through a linked folder; the link itself is made a few lines below,
    // before the name is used.
    const QString throughFolder = folder.filePath("folder") + "/" + QFileInfo(databaseFile).fileName();
    ASSERT_TRUE(QFile::link(databaseFile, symbolic));
    // QFile::link makes symbolic links on Unix, so the hard link needs the system call. A hard
    // link is an equal name with nothing to resolve, so comparing resolved paths would not reveal
    // that it is the same file.
    ASSERT_EQ(::link(QFile::encodeName(databaseFile).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_TRUE(QFile::link(QFileInfo(databaseFile).absolutePath(), folder.filePath("folder")));
    const QStringList names{databaseFile, symbolic, hard, throughFolder};
    for (const QString& name : names) {
        // The clean-up mode is left out because it takes no file.
        for (const int mode : {bmBackup, bmBackupAndCompact, bmRestore, bmImport}) {
            // The scripted answers and messages outlive each form, so an old refusal would
            // otherwise count for the next mode.
            ui.messages.clear();
            SetRows({"one", "two"});
            auto form = Form(mode);
            const QString memo = Run(*form, name);
            // The refusal may appear as a message or in the result text, so the two are searched
            // together.
            const QString shown = memo + ui.messages.join('\n');
            EXPECT_TRUE(shown.contains(name + " is the database itself")) << "mode " << mode << ": " << qPrintable(shown);
            EXPECT_FALSE(memo.contains("completed")) << "mode " << mode << ": " << qPrintable(memo);
            form.reset();
            // Written through the connection that stayed open all along, then read through a new
            // one: both must still reach the same file.
            SetRows({"after"});
            EXPECT_EQ(Rows(), (QStringList{"after"})) << "mode " << mode << ": " << qPrintable(name);
        }
    }
    db->Close();
    auto check = testDatabase->Connect();
    TADOQuery verdict(check.get());
    // SQLite answers with the single row "ok" when the file is sound.
    verdict.SetSQL("PRAGMA integrity_check");
    verdict.Open();
    EXPECT_EQ(verdict.Fields(0)->AsString(), "ok");
    EXPECT_FALSE(QFileInfo::exists(IntermediateFileOf(databaseFile)));
    EXPECT_TRUE(QDir(QFileInfo(databaseFile).absolutePath()).entryList({"bck*"}).isEmpty());
}

TEST_P(BackupFormTest, SettingsAreRememberedOnlyByTheirMode) {
    qorv::platform::TIniFile ini(DesktopIniFileName());
    ini.WriteString("SETTINGS", "backupfile", backupFile);
    // Each form is changed and destroyed within its pass, so a setting saved either on the change
    // or on closing would show below.
    for (int mode : {bmRestore, bmImport, bmBackupAndCompact}) {
        auto form = Form(mode);
        form->delSpin->setValue(7);
        form->FileEdit->setText("other.db");
    }
    EXPECT_EQ(ini.ReadString("SETTINGS", "backupfile"), backupFile);
    // The default of -1 comes back only when the key was not written.
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "cleanupcount", -1), -1);
    {
        // The clean-up form does save its count and period, and leaves the remembered backup file
        // alone.
        auto form = Form(bmCleanUp);
        form->delSpin->setValue(3);
        form->delPeriodBox->setCurrentIndex(1);
    }
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "cleanupcount", -1), 3);
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "cleanupperiod", -1), 1);
    EXPECT_EQ(ini.ReadString("SETTINGS", "backupfile"), backupFile);
}

TEST_P(BackupFormTest, CleanUpStartsOnAFreshInstallation) {
    auto form = Form(bmCleanUp);
    // Cleaning up needs no file, so Start is available at once, while the backup form waits for a
    // file name because none is remembered yet.
    EXPECT_TRUE(form->StartBtn->isEnabled());
    EXPECT_TRUE(form->delBox->isChecked());
    auto backup = Form(bmBackup);
    EXPECT_FALSE(backup->StartBtn->isEnabled());
    // The launchable windows open on the registry's database.
    RegisterDataToolsComponents();
    for (const char* name : {"backup_form_backup", "backup_form_cleanup"}) {
        auto window = LaunchableWindows().Create(name, TLaunchFixture{db});
        ASSERT_NE(qobject_cast<TBackupForm*>(window.get()), nullptr) << name;
    }
    SaveScreenshot(*form, "backup_form_cleanup.png");
}

TEST_P(BackupFormTest, UnsupportedExtensionIsRefusedAndLeavesTheFile) {
    auto form = Form(bmBackup);
    form->SetBackupFile(folder.filePath("kept.db"));
    // On SQLite even .bak is refused, since that is the server's dump format.
    form->SetBackupFile(folder.filePath(IsPostgreSQL() ? "x.txt" : "x.bak"));
    // value(0) gives an empty text when no message was shown, so the check fails instead of
    // reading past the end of the list.
    EXPECT_EQ(ui.messages.value(0),
              QStringLiteral("Files with extension: %1 are not supported").arg(IsPostgreSQL() ? ".txt" : ".bak"));
    EXPECT_EQ(form->FileEdit->text(), folder.filePath("kept.db"));

    // A name typed without an extension takes the save dialog's default one.
    ui.fileNames = {folder.filePath("bk2")};
    form->FileBtnClick();
    // Still the one message from the refusal above; the completed name is accepted silently.
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(form->FileEdit->text(), folder.filePath(IsPostgreSQL() ? "bk2.bak" : "bk2.db"));
}

TEST_P(BackupFormTest, AbortMidRunLeavesThePreviousBackup) {
    if (!IsPostgreSQL()) {
        GTEST_SKIP() << "an SQLite backup is one snapshot, with no run to abort";
    }
    StartFromCheckedSchema();
    // The .db extension makes a server backup go table by table, which takes many steps and can be
    // interrupted.
    const QString previous = folder.filePath("previous.db");
    {
        QFile file(previous);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the previous backup");
    }
    db->Close();
    auto form = Form(bmBackup);
    form->SetBackupFile(previous);
    // One Yes for starting and one for aborting.
    ui.answers = {true, true};
    form->StartBtnClick();
    // The run has to be still under way here, or there would be nothing to abort.
    ASSERT_EQ(form->PageControl->currentWidget(), form->ProgressSheet) << qPrintable(form->ResultMemo->toPlainText());
    QCoreApplication::processEvents();
    form->AbortBtnClick();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    form.reset();
    QFile file(previous);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the previous backup"));
    // The abort must also clear away its unfinished output, leaving the previous backup as the one
    // file in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"previous.db"});
}

// A restore while a service holds the SQLite database: asked, stopped, replaced and
// started again.
TEST_P(BackupFormTest, RestoreStopsAndRestartsTheServiceThatHoldsTheDatabase) {
    using namespace qorv::platform;
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "services hold only the SQLite file";
    }
    db->Close();
    {
        auto form = Form(bmBackup);
        Run(*form, backupFile);
    }
    ASSERT_TRUE(db->OpenDatabase());
    SetRows({"changed"});
    db->Close();

    // Has to come before the first use of the registry root key and the service calls.
    InitRegistryAndServiceNames();
    const QString holder = QStringLiteral("qorvTestDbHolder");
    QTemporaryDir logFolder;
    const QString log = logFolder.filePath("holder.log");
    const auto opens = [&log] {
        QFile file(log);
        // Counts the log lines that begin with "open|", one for each time the service opens the
        // database. A log that does not exist yet counts as 0.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).count(QRegularExpression("(^|\\n)open\\|")) : 0;
    };
    const auto waitForOpens = [&opens](int count) {
        // Waits for at most 200 times 50 ms, ten seconds.
        for (int i = 0; i < 200 && opens() < count; ++i) QThread::msleep(50);
        return opens() >= count;
    };
    // Set before the service is started, and unset at the end so that later tests do not see them.
    qputenv("QORV_TEST_CHILD_LOG", log.toLocal8Bit());
    qputenv("QORV_TEST_HOLDER_DB", testDatabase->ConnectionString().toLocal8Bit());
    TRegistry registry(HKEY_LOCAL_MACHINE);
    // Removes what an interrupted earlier run may have left, since creating a service that already
    // exists would fail.
    registry.DeleteKey(RegistryRootKey + "\\Services");
    DeleteService(holder);
    ASSERT_FALSE(CreateService({holder, "QORV Test Database Holder",
                                QStringLiteral(QORV_TEST_HOLDER_FOLDER "/qorvTestDbHolderService"),
                                ServiceStartType::Automatic})
                     .Failed());
    ASSERT_TRUE(registry.OpenKey(RegistryRootKey + "\\Services\\" + holder, true));
    ASSERT_FALSE(StartService(holder).Failed());
    // The service must have opened the database before the restore begins, or there would be no
    // holder to stop.
    ASSERT_TRUE(waitForOpens(1));

    {
        auto form = Form(bmRestore);
        form->Library.StopHolders = [&form] { return StopDatabaseHoldersAfterQuestion(form.get(), form->ServiceWaits); };
        form->Library.StartHolders = [](const QStringList& names) { StartServices(names); };
        // 200 polls of 50 ms give the service ten seconds to change its state.
        form->ServiceWaits.Polls = 200;
        form->ServiceWaits.SleepOnePoll = [] { QThread::msleep(50); };
        form->SetBackupFile(backupFile);
        ui.questions.clear();
        // Two answers, one for the restore and one for stopping the service, which is why Run()
        // with its single Yes is not used.
        ui.answers = {true, true};
        form->StartBtnClick();
        const QString memo = form->ResultMemo->toPlainText();
        EXPECT_TRUE(memo.contains("Database successfully restored!")) << qPrintable(memo);
        // The restore's question, then the one naming the service (no ASSERT: the
        // service is removed below).
        EXPECT_EQ(ui.questions.size(), 2);
        EXPECT_TRUE(ui.questions.value(1).contains(holder)) << qPrintable(ui.questions.join('\n'));
    }
    // A second "open|" line proves that the service was started anew and did not simply keep
    // running.
    EXPECT_TRUE(waitForOpens(2)) << "the service runs again";
    EXPECT_EQ(QueryService(holder).state, ServiceState::Running);
    StopService(holder);
    // The service has to be down before it is deleted and before the rows are read, so that it no
    // longer holds the file.
    WaitForServiceState(holder, ServiceState::Stopped, 200, [] { QThread::msleep(50); });
    DeleteService(holder);
    registry.DeleteKey(RegistryRootKey + "\\Services");
    qunsetenv("QORV_TEST_CHILD_LOG");
    qunsetenv("QORV_TEST_HOLDER_DB");
    EXPECT_EQ(Rows(), (QStringList{"one", "two"}));
}

// Runs the TEST_P cases of the form; the plain TEST cases at the top do not depend on it.
QORV_INSTANTIATE_DATABASE_TEST(BackupFormTest);

}  // namespace
}  // namespace qorv::testing
