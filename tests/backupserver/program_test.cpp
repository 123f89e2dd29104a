/*
 * Drives the backup service as a separate process, so test and service meet only through the
 * registry, the INI file, the database and /proc. The test seeds rows, sets a schedule three days
 * back, starts the service and polls until backup and clean-up have both taken effect. It then
 * restores the backup into a second database and compares it with counts taken before the start.
 * Last, it kills the program below the wrapper and follows the servicerunning flag: 1 after the
 * kill, 0 after a clean stop.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "backupserver/core/backup_settings.h"
#include "datastore/common/program_names.h"
#include "datastore/maintenance/restore.h"
#include "datastore/schema/database_check.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services/service_control.h"
#include "tests/support/dated_rows.h"
#include "tests/support/test_database.h"

// qorvLumetraxBackup itself under its service wrapper: a past schedule with clean-up on,
// a restorable backup, and the compaction after it was killed.
namespace qorv::testing {
namespace {

using namespace qorv::platform;

const QString kService = QStringLiteral("qorvLumetraxBackup");

// The process the wrapper started: the one whose parent it is.
qint64 ChildOf(qint64 parent) {
    // Walks the process list and returns the first match. 0 means no such child, which the callers
    // treat as not started yet.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat("/proc/" + entry + "/stat");
        // Entries such as "sys" are no numbers, and a process may end between the listing and the
        // open; both are passed over.
        if (!number || !stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
        const QByteArray text = stat.readAll();
        // The 2 skips the bracket and the blank after it. "12 (a b) S 7 1" gives "S", "7", "1", so
        // the parent is fields[1].
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent) return pid;
    }
    return 0;
}

// True once the process catches SIGTERM: it has come far enough to end cleanly.
bool HandlesTerminate(qint64 pid) {
    QFile status("/proc/" + QString::number(pid) + "/status");
    // The 0 that ChildOf returns for no child ends here as false, so a caller inside WaitFor
    // simply polls again.
    if (pid <= 0 || !status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The value is a hexadecimal mask in which signal n has bit n - 1. SIGTERM is 15, so a
        // mask of 4000 shifted right by 14 gives 1.
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

class BackupProgramTest : public DatabaseTest {
protected:
    // Everything the service reads at its start has to be in place here: the schema, the
    // connection string in the registry and the backup folder.
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckDatabase(db)) << qPrintable(db->LastError);
        InitRegistryAndServiceNames();
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        registry.WriteString("DataSource", testDatabase->ConnectionString());
        backups = QString::fromLocal8Bit(qgetenv("QORV_PROGRAM_DIR")) + "/backups";
        ASSERT_TRUE(QDir().mkpath(backups));
        ini = std::make_unique<TIniFile>(QString::fromLocal8Bit(qgetenv("QORV_PROGRAM_DIR")) + "/" + kService + ".ini");
        // A run that broke off may have left the service registered, so it is removed before it is
        // created anew.
        DeleteService(kService);
        ASSERT_FALSE(CreateService({kService, "Backup", QStringLiteral(QORV_BACKUP_WRAPPER), ServiceStartType::OnDemand})
                         .Failed());
    }
    // The service has to be down before its entry and then its database go away.
    void TearDown() override {
        StopAndWait();
        DeleteService(kService);
        DatabaseTest::TearDown();
    }
    void StopAndWait() {
        if (QueryService(kService).state != ServiceState::Stopped) {
            StopService(kService);
            WaitForServiceState(kService, ServiceState::Stopped, 400, [] { QThread::msleep(50); });
        }
    }
    static bool WaitFor(const std::function<bool()>& done) {
        // 1200 rounds of 50 ms give about a minute, plus the time the condition itself takes.
        for (int i = 0; i < 1200; ++i) {
            if (done()) return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString Setting(const char* key) const { return ini->ReadString("SETTINGS", QLatin1String(key)); }

    QString backups;
    std::unique_ptr<TIniFile> ini;
};

TEST_P(BackupProgramTest, BacksUpCleansUpAndCompactsAfterBeingKilled) {
    // Whole days keep the seeded rows and the schedule at midnight, whatever the time of the run.
    const TDateTime today = std::floor(Now());
    InsertDatedRows(db, {today - 30, today - 20, today - 1, today});
    InsertMeasurements(db, today - 40, 2000);
    // Counted before the service starts, as its clean-up changes the live tables.
    const QMap<QString, int> before = DatedRowCounts(db);
    db->Close();
    // Already due at the start. Once the backup is made, the schedule moves to a point after
    // today's midnight, which the wait below looks for.
    ini->WriteString("SETTINGS", "scheduletime", ScheduleTimeText(today - 3));
    ini->WriteString("SETTINGS", "backupdirectory", backups);
    ini->WriteString("SETTINGS", "deletemeasurements", "1");
    // Count 2 with type 5 stands for the 14 days checked below: the rows 30 and 20 days old go,
    // those of yesterday and today stay.
    ini->WriteString("SETTINGS", "deleteperiodcnt", "2");
    ini->WriteString("SETTINGS", "deleteperiodtype", "5");

    ASSERT_FALSE(StartService(kService).Failed());
    const QString backup = backups + "/backup_" + (IsPostgreSQL() ? ".bak" : ".db");
    // The file alone could still be growing, so the wait also asks for the schedule the service
    // writes back.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(backup).isFile() && Setting("scheduletime").toDouble() > today; }));
    ASSERT_TRUE(WaitFor([&] {
        // Each poll opens its own connection, so none stays open on the database between the
        // polls.
        const auto live = testDatabase->Connect();
        return DatedRowsOlderThan(live.get(), today - 14)["MEASUREMENTS"] == 0;
    }));
    EXPECT_EQ(Setting("servicerunning"), "1");

    // The backup holds what the live database had before the clean-up.
    TTestDatabase fresh(GetParam());
    TVardelDatabase restoring;
    restoring.SetConnectionString(fresh.ConnectionString());
    const TRestoreResult restored = RestoreDatabase(restoring, backup, {}, 120);
    ASSERT_TRUE(restored.Ok) << qPrintable(restored.Error);
    EXPECT_EQ(DatedRowCounts(fresh.Connect().get()), before);
    const auto live = testDatabase->Connect();
    // Two of the four dated rows are younger than 14 days.
    EXPECT_EQ(DatedRowCounts(live.get())["COMMENTS"], 2);
    live->Close();

    // Killed: the next start compacts a file database first.
    const ServiceStatus running = QueryService(kService);
    ASSERT_EQ(running.state, ServiceState::Running);
    const QString database = SqliteFileOf(testDatabase->ConnectionString());
    // The service status gives the wrapper's pid. The signal has to hit the program itself, hence
    // the look-up of its child.
    const qint64 program = ChildOf(running.pid);
    ASSERT_GT(program, 0);
    // SIGKILL cannot be caught, so the program gets no chance to set servicerunning back to 0.
    ASSERT_EQ(::kill(pid_t(program), SIGKILL), 0);
    StopAndWait();
    EXPECT_EQ(Setting("servicerunning"), "1");
    ASSERT_FALSE(StartService(kService).Failed());
    // Before its handler is installed, a SIGTERM would end the program by default action and leave
    // the flag at 1, failing the last check.
    ASSERT_TRUE(WaitFor([] { return HandlesTerminate(ChildOf(QueryService(kService).pid)); }));
    if (!IsPostgreSQL()) {
        // A bck*.db file beside the database is the trace of a compaction, and it is looked for
        // with SQLite only.
        EXPECT_TRUE(WaitFor([&] { return !QFileInfo(database).dir().entryList({"bck*.db"}, QDir::Files).isEmpty(); }));
    }
    StopAndWait();
    EXPECT_EQ(Setting("servicerunning"), "0");
}

QORV_INSTANTIATE_DATABASE_TEST(BackupProgramTest);

}  // namespace
}  // namespace qorv::testing
