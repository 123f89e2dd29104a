/*
 * Follows what the backup server does when the servicerunning flag is still 1 at its start. The
 * fixture registers a small service that keeps the SQLite file open and logs each open and each
 * stop, so the log shows from outside when it was stopped and started again. The tests cover a
 * holder that can be stopped, a plain process that cannot, and the choice of services. The last
 * test checks the waiting for services alone, with hooks in place of real sleeps.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "backupserver/core/compaction_services.h"
#include "datastore/common/program_names.h"
#include "platform/registry.h"
#include "platform/services/service_control.h"
#include "platform/services/service_status_file.h"
#include "tests/backupserver/backup_fixture.h"

// After an unclean stop the backup server compacts an SQLite database first, stopping
// the services that hold it and starting them again.
namespace qorv::testing {
namespace {

using namespace qorv::platform;

const QString kHolder = QStringLiteral("qorvTestDbHolder");

TEST_P(BackupServerTest, AnUncleanStopCompactsOnlyAFileDatabase) {
    // Left at 1 as by a run that never reached its end. The flag has to be there before Start,
    // which reads it.
    SetIni("servicerunning", "1");
    // The test's own connection would otherwise keep the file in use during the compaction.
    db->Close();
    Start();
    // Compares two truth values, so the message has to appear for SQLite and has to be absent for
    // PostgreSQL.
    EXPECT_EQ(Shown("Database successfully compacted/repaired!"), !IsPostgreSQL()) << qPrintable(Status().join('\n'));
    EXPECT_EQ(Shown("Compacting/repairing"), !IsPostgreSQL());
    // The compaction comes before the line with the next schedule.
    EXPECT_TRUE(Status().first().contains("Next backup scheduled at"));
    // The flag is 1 again for the present run, so another unclean end would be noticed as well.
    EXPECT_EQ(Ini("servicerunning"), "1");
}

class HeldDatabaseTest : public BackupServerTest {
protected:
    void SetUp() override {
        BackupServerTest::SetUp();
        if (IsPostgreSQL()) {
            // Skipping leaves SetUp at once and the test body does not run, but TearDown still
            // does. It therefore has to cope with a service that was never created.
            GTEST_SKIP() << "file databases only";
        }
        databaseFile = SqliteFileOf(testDatabase->ConnectionString());
        log = folder.filePath("holder.log");
        // A child process gets its environment when it starts, so both variables are set before
        // the service and before any plain holder.
        qputenv("QORV_TEST_CHILD_LOG", log.toLocal8Bit());
        qputenv("QORV_TEST_HOLDER_DB", testDatabase->ConnectionString().toLocal8Bit());
        db->Close();
        DeleteService(kHolder);
        ASSERT_FALSE(CreateService({kHolder, "QORV Test Database Holder",
                                    QStringLiteral(QORV_TEST_HOLDER_FOLDER "/qorvTestDbHolderService"),
                                    ServiceStartType::Automatic})
                         .Failed());
        // Listed among the product's services.
        InitRegistryAndServiceNames();
        TRegistry registry(HKEY_LOCAL_MACHINE);
        // Opening the key with true creates it. Its presence is what puts the holder at the head
        // of the candidates.
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey + "\\Services\\" + kHolder, true));
        ASSERT_FALSE(StartService(kHolder).Failed());
        // The service counts as started before it has the file open. The first log line proves
        // that the database is really held.
        ASSERT_TRUE(WaitForOpens(1));
        SetIni("servicerunning", "1");
    }
    void TearDown() override {
        // The plain process is asked to end and killed if it has not done so within 5 seconds, so
        // that nothing holds the file when the base class clears up.
        if (plain.state() != QProcess::NotRunning) {
            plain.terminate();
            if (!plain.waitForFinished(5000)) {
                plain.kill();
                plain.waitForFinished(5000);
            }
        }
        if (QueryService(kHolder).state != ServiceState::Stopped) {
            StopService(kHolder);
            WaitForServiceState(kHolder, ServiceState::Stopped, 200, [] { QThread::msleep(50); });
        }
        DeleteService(kHolder);
        // Unset so that processes started by later tests do not inherit them.
        qunsetenv("QORV_TEST_CHILD_LOG");
        qunsetenv("QORV_TEST_HOLDER_DB");
        BackupServerTest::TearDown();
    }

    // The log does not exist until the holder writes it; a failed open therefore reads as no
    // lines.
    QStringList HolderLog() const {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Counts all opens since the log began, not new ones. After SetUp the count is 1, so waiting
    // for 2 means one more open.
    bool WaitForOpens(int count) const {
        for (int i = 0; i < 1200; ++i) {
            if (HolderLog().filter(QRegularExpression("^open\\|")).size() >= count) return true;
            QThread::msleep(50);
        }
        return false;
    }
    QStringList KeptCopies() const {
        return QFileInfo(databaseFile).dir().entryList({"bck*.db"}, QDir::Files);
    }
    // Read whole, so that two readings can be compared byte for byte. A file that cannot be opened
    // gives an empty array.
    QByteArray DatabaseBytes() const {
        QFile file(databaseFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString databaseFile;
    QString log;
    // Stays NotRunning unless a test starts it, and TearDown goes by that.
    QProcess plain;
};

TEST_P(HeldDatabaseTest, AServiceHoldingTheDatabaseIsStoppedAndRunsAgainAfterTheCompaction) {
    Start();
    ASSERT_TRUE(Shown("Database successfully compacted/repaired!")) << qPrintable(Status().join('\n'));
    for (const char* line : {"Wait for services to run...", "Stopping services, Please wait...",
                             "Restarting services, Please wait..."}) {
        EXPECT_TRUE(Shown(line)) << line;
    }
    // "term" shows that the service was asked to stop, and the second open that it came back and
    // has the file again.
    EXPECT_TRUE(HolderLog().contains("term"));
    EXPECT_TRUE(WaitForOpens(2)) << qPrintable(HolderLog().join('\n'));
    EXPECT_EQ(QueryService(kHolder).state, ServiceState::Running);
    EXPECT_EQ(KeptCopies().size(), 1);
}

TEST_P(HeldDatabaseTest, APlainProcessHoldingItLeavesTheDatabaseUntouchedAndTheServicesRunning) {
    plain.setProgram(QStringLiteral(QORV_TEST_HOLDER_FOLDER "/") + kHolder);
    plain.start();
    // The first open is the service's from SetUp, the second the plain process's. The third,
    // awaited below, is the service started again after the failed compaction.
    ASSERT_TRUE(WaitForOpens(2));
    // Taken once both holders have opened the file, so that their opening cannot count as a
    // change.
    const QByteArray before = DatabaseBytes();
    Start();
    // The status list shows the line breaks of the text as blanks.
    EXPECT_TRUE(Shown(PrintableText("Failed to compact/repair the database!\r\n\nNote: The database is in use by "
                                    "other applications/services, please close them and try again!")))
        << qPrintable(Status().join('\n'));
    EXPECT_TRUE(KeptCopies().isEmpty());
    EXPECT_EQ(DatabaseBytes(), before);
    EXPECT_TRUE(WaitForOpens(3));
    EXPECT_EQ(QueryService(kHolder).state, ServiceState::Running);
}

TEST_P(HeldDatabaseTest, OnlyAutomaticServicesThatAreNotTheBackupsAreStopped) {
    const QString wrapper = QStringLiteral(QORV_TEST_HOLDER_FOLDER "/qorvTestDbHolderService");
    ASSERT_FALSE(CreateService({"qorvTestBackupHolder", "Backup", wrapper, ServiceStartType::Automatic}).Failed());
    ASSERT_FALSE(CreateService({"qorvTestOnDemand", "On demand", wrapper, ServiceStartType::OnDemand}).Failed());
    // Of the four names, only the running automatic holder comes back. The empty second argument
    // leaves the waits at their defaults.
    EXPECT_EQ(ServicesToStopForCompaction({"qorvTestOnDemand", kHolder, "qorvTestBackupHolder", "notInstalled"}, {}),
              QStringList{kHolder});
    DeleteService("qorvTestBackupHolder");
    DeleteService("qorvTestOnDemand");
    // The service listed in the registry comes first, followed by three fixed names.
    EXPECT_EQ(CompactionServiceCandidates().mid(0, 1), QStringList{kHolder});
    EXPECT_EQ(CompactionServiceCandidates().mid(1), QStringList({"qorvLumetraxAlarm", "qorvMessenger", "TesmarMessenger"}));
}

QORV_INSTANTIATE_DATABASE_TEST(HeldDatabaseTest);

TEST(CompactionServices, AStoppedServiceIsNotWaitedForAndAStopRequestEndsTheWait) {
    const QString wrapper = QStringLiteral(QORV_TEST_HOLDER_FOLDER "/qorvTestDbHolderService");
    for (const char* name : {"qorvTestStopped", "qorvTestStarting"}) {
        ASSERT_FALSE(CreateService({name, name, wrapper, ServiceStartType::Automatic}).Failed());
    }
    // Holding the pid file without reporting more reads as a start under way.
    ServiceStatusFile starting("qorvTestStarting");
    QString error;
    ASSERT_TRUE(starting.Acquire(&error)) << error.toStdString();

    int polls = 0;
    bool stop = false;
    TServiceWaits waits;
    waits.Polls = 600;
    // Replaces the sleep between polls, so no real time passes. The third poll raises the stop
    // request, far below the limit of 600.
    waits.SleepOnePoll = [&] { stop = ++polls == 3; };
    waits.StopRequested = [&] { return stop; };
    EXPECT_TRUE(ServicesToStopForCompaction({"qorvTestStopped"}, waits).isEmpty());
    // A stopped service is settled at the first look, without a single poll.
    EXPECT_EQ(polls, 0);
    EXPECT_TRUE(ServicesToStopForCompaction({"qorvTestStarting"}, waits).isEmpty());
    // The wait ended through the stop request, and a service that never came up is not listed.
    EXPECT_EQ(polls, 3);

    // One that comes up while it is waited for is stopped, and started again later.
    polls = 0;
    stop = false;
    // Now the second poll reports Running. StopRequested still reads the same variable, which
    // stays false from here on.
    waits.SleepOnePoll = [&] {
        ServiceStatus running;
        running.state = ServiceState::Running;
        if (++polls == 2) starting.Report(running);
    };
    EXPECT_EQ(ServicesToStopForCompaction({"qorvTestStopped", "qorvTestStarting"}, waits),
              QStringList{"qorvTestStarting"});
    // The status file is given up before the service it belongs to is deleted.
    starting.Release(0);
    DeleteService("qorvTestStopped");
    DeleteService("qorvTestStarting");
}

}  // namespace
}  // namespace qorv::testing
