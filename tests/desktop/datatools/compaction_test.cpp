/*
 * Runs the dialog's compaction on a real temporary SQLite file, first with the file free and then
 * with an installed service holding it open. Scripted answers drive the questions, and the tests
 * judge the outcome by the file's bytes, the kept copies, the service state and the number of
 * opens in the service's log. StartHolder must run before a test relies on the service, and
 * TearDown removes it again.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QThread>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "desktop/datatools/database/dialog_compaction.h"
#include "desktop/datatools/database/login_db_dlg.h"
#include "desktop/datatools/database/service_stop_question.h"
#include "platform/registry.h"
#include "platform/services/service_control.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"

// The connection dialog's compaction of an SQLite file, with a stand-in service that
// holds the database.
namespace {

using namespace qorv::platform;
using qorv::testing::TestBackend;
using qorv::testing::TScriptedUi;
using qorv::testing::TTestDatabase;

const QString kDbHolder = QStringLiteral("qorvTestDbHolder");

class DialogCompactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitRegistryAndServiceNames();
        database = std::make_unique<TTestDatabase>(TestBackend::SQLite);
        databaseFile = SqliteFileOf(database->ConnectionString());
        {
            auto connection = database->Connect();
            connection->Execute("CREATE TABLE samples (id INTEGER PRIMARY KEY, value TEXT)");
            for (int row = 0; row < 50; ++row) {
                connection->Execute(QStringLiteral("INSERT INTO samples (value) VALUES ('%1')").arg(row));
            }
            // Ids run from 1 to 50, so 25 rows remain, the count checked after compaction. The
            // inner scope releases this connection before the test starts.
            connection->Execute("DELETE FROM samples WHERE id > 25");
        }
        TRegistry registry(HKEY_LOCAL_MACHINE);
        // Entries under this key from an earlier run would otherwise add to the services a test
        // finds.
        registry.DeleteKey(RegistryRootKey + "\\Services");
        // 200 polls of 50 ms allow about ten seconds for a service to change state.
        compaction.Waits.Polls = 200;
        compaction.Waits.SleepOnePoll = [] { QThread::msleep(50); };
        compaction.ShowLine = [this](const QString& text, const QColor&) { lines << text; };
    }
    // Finish comes first, while the holder is still installed. The service is then stopped before
    // it is deleted, and the whole cleanup is skipped when it was never installed.
    void TearDown() override {
        compaction.Finish();
        if (holderInstalled) {
            if (QueryService(kDbHolder).state != ServiceState::Stopped) {
                StopService(kDbHolder);
                WaitForServiceState(kDbHolder, ServiceState::Stopped, 200, [] { QThread::msleep(50); });
            }
            DeleteService(kDbHolder);
            qunsetenv("QORV_TEST_CHILD_LOG");
            qunsetenv("QORV_TEST_HOLDER_DB");
        }
    }

    // The stand-in service, installed among the product's services and holding the
    // database.
    void StartHolder() {
        log = logFolder.filePath("holder.log");
        qputenv("QORV_TEST_CHILD_LOG", log.toLocal8Bit());
        qputenv("QORV_TEST_HOLDER_DB", database->ConnectionString().toLocal8Bit());
        // A holder left by an interrupted run would make CreateService fail on the existing name.
        // The result is ignored because normally there is nothing to delete.
        DeleteService(kDbHolder);
        ASSERT_FALSE(CreateService({kDbHolder, "QORV Test Database Holder",
                                    QStringLiteral(QORV_TEST_HOLDER_FOLDER "/qorvTestDbHolderService"),
                                    ServiceStartType::Automatic})
                         .Failed());
        holderInstalled = true;
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey + "\\Services\\" + kDbHolder, true));
        ASSERT_FALSE(StartService(kDbHolder).Failed());
        // A running state alone does not show that the database is held, so this waits for the
        // first open in the log.
        ASSERT_TRUE(WaitForOpens(1));
    }
    // Counts log lines that begin with "open|"; the anchor keeps the word from matching in the
    // middle of a line. A log that cannot be opened yet counts as zero.
    int Opens() const {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return QString::fromUtf8(file.readAll()).count(QRegularExpression("(^|\\n)open\\|"));
    }
    // Polls for up to about ten seconds and succeeds on at least count opens, not exactly count.
    bool WaitForOpens(int count) const {
        for (int i = 0; i < 200 && Opens() < count; ++i) QThread::msleep(50);
        return Opens() >= count;
    }
    QByteArray Bytes() const {
        QFile file(databaseFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The kept copies are looked for in the database's own folder, by the name pattern bck*.db.
    QStringList KeptCopies() const { return QFileInfo(databaseFile).dir().entryList({"bck*.db"}, QDir::Files); }
    TScriptedUi ui;
    std::unique_ptr<TTestDatabase> database;
    QString databaseFile;
    TDialogCompaction compaction{nullptr};
    QStringList lines;
    QTemporaryDir logFolder;
    QString log;
    bool holderInstalled = false;
};

TEST_F(DialogCompactionTest, AFreeDatabaseIsCompactedAfterOneQuestion) {
    const qint64 before = QFileInfo(databaseFile).size();
    ui.answers = {true};
    ASSERT_TRUE(compaction.Run(databaseFile)) << lines.join('\n').toStdString();
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_TRUE(ui.questions[0].contains(QFileInfo(databaseFile).absolutePath()));
    ASSERT_EQ(KeptCopies().size(), 1);
    EXPECT_TRUE(lines.last().startsWith("Database successfully compacted/repaired!"));
    EXPECT_TRUE(lines.last().contains(KeptCopies()[0]));
    // Not larger rather than smaller, since so few deleted rows need not free a whole page.
    EXPECT_LE(QFileInfo(databaseFile).size(), before);
    auto connection = database->Connect();
    QSqlQuery count = connection->Database().exec("SELECT COUNT(*) FROM samples");
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 25);
}

// The first answer agrees to compact, the second refuses to stop the services. One open in the log
// shows that the holder was not restarted in between, and the equal bytes show that the file was
// not touched.
TEST_F(DialogCompactionTest, NoToTheServicesLeavesThemRunningAndTheFileAsItWas) {
    StartHolder();
    const QByteArray before = Bytes();
    ui.answers = {true, false};
    EXPECT_FALSE(compaction.Run(databaseFile));
    ASSERT_EQ(ui.questions.size(), 2);
    EXPECT_EQ(ui.questions[1], TServiceStopQuestion::Text({kDbHolder}));
    EXPECT_TRUE(lines.last().contains("The database is in use")) << lines.join('\n').toStdString();
    EXPECT_TRUE(compaction.StoppedServices().isEmpty());
    EXPECT_EQ(QueryService(kDbHolder).state, ServiceState::Running);
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(KeptCopies().isEmpty());
}

// Being in the running state would also fit a service that was never stopped. The second open in
// the log proves the restart, as StartHolder had already waited for the first.
TEST_F(DialogCompactionTest, YesStopsTheServicesCompactsAndStartsThemAgain) {
    StartHolder();
    ui.answers = {true, true};
    ASSERT_TRUE(compaction.Run(databaseFile)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Stopping services, Please wait..."));
    EXPECT_TRUE(lines.contains("Restarting services, Please wait..."));
    EXPECT_TRUE(compaction.StoppedServices().isEmpty());
    EXPECT_TRUE(WaitForOpens(2));
    EXPECT_EQ(QueryService(kDbHolder).state, ServiceState::Running);
    EXPECT_EQ(KeptCopies().size(), 1);
}

TEST_F(DialogCompactionTest, AFailedCompactionKeepsTheServicesForARetryAndClosingStartsThem) {
    StartHolder();
    TloginDbDlg dialog(nullptr);
    // This test works on the dialog's own compaction, not the fixture's, because closing the
    // dialog has to start the services. Only the waits are taken over.
    TDialogCompaction& retried = dialog.Compaction();
    retried.Waits = compaction.Waits;
    int listReads = 0;
    // Counts how often the service list is read, so that the retry can be shown to reuse the first
    // list.
    retried.Candidates = [&] {
        ++listReads;
        return CompactionServiceCandidates();
    };
    // The replacement really stops the services but never touches the file, then reports a
    // failure. That leaves the holder stopped with the bytes unchanged, the state a retry starts
    // from.
    retried.Compact = [](const QString&, const TCompactionOptions& options) {
        TCompactionResult result;
        result.StoppedServices = options.StopServices();
        result.Detail = "injected";
        return result;
    };
    const QByteArray before = Bytes();
    ui.answers = {true, true};
    EXPECT_FALSE(retried.Run(databaseFile));
    EXPECT_TRUE(ui.messages.last().contains("might be in use"));
    EXPECT_TRUE(dialog.RepairLab->text().endsWith("injected"));
    EXPECT_EQ(retried.StoppedServices(), QStringList{kDbHolder});
    EXPECT_EQ(QueryService(kDbHolder).state, ServiceState::Stopped);
    EXPECT_EQ(Bytes(), before);

    // The retry asks about the same services without looking for them again.
    ui.questions.clear();
    ui.answers = {true, true};
    EXPECT_FALSE(retried.Run(databaseFile));
    ASSERT_EQ(ui.questions.size(), 2);
    EXPECT_EQ(ui.questions[1], TServiceStopQuestion::Text({kDbHolder}));
    // Still one after two runs, so the retry took its services from those already stopped.
    EXPECT_EQ(listReads, 1);
    EXPECT_EQ(QueryService(kDbHolder).state, ServiceState::Stopped);

    // Closing the dialog starts them.
    dialog.reject();
    EXPECT_TRUE(retried.StoppedServices().isEmpty());
    EXPECT_TRUE(WaitForOpens(2));
    EXPECT_EQ(QueryService(kDbHolder).state, ServiceState::Running);
}

}  // namespace
