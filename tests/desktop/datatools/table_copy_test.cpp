#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/schema/schema_blocks.h"
#include "desktop/datatools/backup/backup_tables.h"
#include "desktop/datatools/backup/table_copy_run.h"
#include "desktop/datatools/import/stored_import_properties.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/desktop/datatools/backup_table_rows.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_database.h"

// Backup into a file and restore from it through the table copy: every value comes back
// as it was, and a run that fails or is aborted leaves both sides as they were.
namespace qorv::testing {
namespace {

// The tables whose rows differ, with both sides' rows.
std::string TableDumpDifferences(const QMap<QString, QStringList>& actual, const QMap<QString, QStringList>& expected) {
    QString text;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (actual.value(it.key()) != it.value()) {
            text += it.key() + QStringLiteral(":\n  got      ") + actual.value(it.key()).join("\n           ") +
                    QStringLiteral("\n  expected ") + it.value().join("\n           ") + QLatin1Char('\n');
        }
    }
    return text.toStdString();
}

QByteArray BackupFileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class TableCopyRunTest : public DatabaseTest {
protected:
    void SetUp() override {
        zone_.emplace();
        DatabaseTest::SetUp();
        StartFromModel(QStringLiteral("backup-every-table"), [](TVardelDatabase* model) {
            ASSERT_TRUE(CheckDatabase(model)) << qPrintable(model->LastError);
            FillEveryTable(model);
        });
        // A name holding ";" must survive the connection string.
        backupFile = folder.filePath(QStringLiteral("back;up.db"));
    }
    void TearDown() override {
        DatabaseTest::TearDown();
        zone_.reset();
    }

    TBackupRunSettings Settings(int mode, const TTestDatabase& current) const {
        TBackupRunSettings settings;
        settings.Mode = mode;
        settings.Current.ConnectionString = current.ConnectionString();
        settings.FileName = backupFile;
        return settings;
    }
    // Runs to the end; false when the set-up refused.
    bool RunToEnd(TTableCopyRun& run, int maxSteps = 100000) {
        if (!run.Setup()) {
            return false;
        }
        for (int step = 0; step < maxSteps && run.Step(); ++step) {
        }
        return true;
    }
    // A source whose key index is gone holds the same chart id twice: the destination
    // refuses the second, row 70 of the table, inside the second batch of rows.
    static void AddDuplicateChart(TVardelDatabase* connection) {
        connection->Execute(connection->Dialect == kDialectPostgreSQL ? "DROP INDEX chartkey1" : "DROP INDEX ChartKey1");
        connection->Execute("DELETE FROM CHARTS");
        connection->BeginTrans();
        for (int row = 1; row <= 130; ++row) {
            connection->Execute(
                QStringLiteral("INSERT INTO CHARTS (CHARTID, CHARTNAME) VALUES (%1, 'c')").arg(row == 70 ? 1001 : 1000 + row));
        }
        connection->CommitTrans();
    }

    // `count` measurements in place of the filled ones.
    void AddMeasurements(int count) {
        db->Execute("DELETE FROM MEASUREMENTS");
        db->BeginTrans();
        TADOQuery insert(db);
        insert.SetSQL("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:t, :ts, 1)");
        for (int row = 0; row < count; ++row) {
            insert.Parameters[0].Value = 1 + row % 3;
            insert.Parameters[1].DataType = ftDateTime;
            insert.Parameters[1].Value = EncodeDate(2026, 1, 1) + row / 1440.0;
            insert.ExecSQL();
        }
        db->CommitTrans();
    }

    QTemporaryDir folder;
    QString backupFile;

private:
    std::optional<TSummerTimeZone> zone_;
};

TEST_P(TableCopyRunTest, BackupAndRestoreGiveBackEveryValue) {
    const QMap<QString, QStringList> original = DumpEveryTable(db);
    TTableCopyRun backup(Settings(bmBackup, *testDatabase), {});
    ASSERT_TRUE(RunToEnd(backup)) << qPrintable(backup.SetupError);
    ASSERT_TRUE(backup.Completed()) << qPrintable(backup.ResultLines.join('\n'));
    EXPECT_EQ(backup.ResultLines.first(), "Database backup completed!");
    EXPECT_FALSE(QFile::exists(backupFile + ".partial"));
    {
        auto file = OpenBackupFile(backupFile);
        EXPECT_EQ(TableDumpDifferences(DumpEveryTable(file.get()), original), "");
    }

    // Into an empty database of the same kind; the file is only read.
    const QByteArray fileBefore = BackupFileDigest(backupFile);
    TTestDatabase empty(GetParam());
    TTableCopyRun restore(Settings(bmRestore, empty), {});
    ASSERT_TRUE(RunToEnd(restore)) << qPrintable(restore.SetupError);
    ASSERT_TRUE(restore.Completed()) << qPrintable(restore.ResultLines.join('\n'));
    EXPECT_EQ(restore.ResultLines.first(), "Restoring database completed!");
    EXPECT_TRUE(restore.ResultLines.last().startsWith("Operation ended at: "));
    EXPECT_EQ(BackupFileDigest(backupFile), fileBefore);
    auto restored = empty.Connect();
    EXPECT_EQ(TableDumpDifferences(DumpEveryTable(restored.get()), original), "");
}

// A backup into, a restore or an import from the open SQLite database under any of its
// names (or its write-ahead log) does not start: nothing is written.
TEST_P(TableCopyRunTest, TheOpenDatabaseIsNeverTheOtherSide) {
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "file databases only";
    }
    const QString databaseFile = SqliteFileOf(testDatabase->ConnectionString());
    const QString symbolic = folder.filePath("symbolic.db");
    const QString hard = folder.filePath("hard.db");
    ASSERT_TRUE(QFile::link(databaseFile, symbolic));
    ASSERT_EQ(::link(QFile::encodeName(databaseFile).constData(), QFile::encodeName(hard).constData()), 0);
    const QMap<QString, QStringList> original = DumpEveryTable(db);
    for (const QString& name : {databaseFile, symbolic, hard, databaseFile + "-wal"}) {
        for (const int mode : {bmBackup, bmRestore, bmImport}) {
            TBackupRunSettings settings = Settings(mode, *testDatabase);
            settings.FileName = name;
            TTableCopyRun run(settings, {});
            EXPECT_FALSE(run.Setup()) << "mode " << mode << ": " << qPrintable(name);
            EXPECT_TRUE(run.SetupError.contains("is the database itself")) << qPrintable(run.SetupError);
        }
    }
    EXPECT_EQ(TableDumpDifferences(DumpEveryTable(db), original), "");
    TADOQuery verdict(db);
    verdict.SetSQL("PRAGMA integrity_check");
    verdict.Open();
    EXPECT_EQ(verdict.Fields(0)->AsString(), "ok");
    EXPECT_FALSE(QFile::exists(databaseFile + ".partial"));
}

TEST_P(TableCopyRunTest, ARefusedRowLeavesTheDestinationAndTheChosenFileAsTheyWere) {
    // A backup whose destination refuses a row: the old backup file stays.
    QFile old(backupFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the previous backup");
    old.close();
    AddDuplicateChart(db);
    TTableCopyRun backup(Settings(bmBackup, *testDatabase), {});
    ASSERT_TRUE(RunToEnd(backup)) << qPrintable(backup.SetupError);
    EXPECT_FALSE(backup.Completed());
    ASSERT_EQ(backup.ResultLines.size(), 1);
    EXPECT_TRUE(backup.ResultLines[0].startsWith("Operation on rec#: 70 has failed, Exception:\r\n"))
        << qPrintable(backup.ResultLines[0]);
    EXPECT_TRUE(backup.ResultLines[0].contains("SELECT * FROM charts\r\n"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the previous backup");
    old.close();
    EXPECT_FALSE(QFile::exists(backupFile + ".partial"));

    // A restore from a file that holds the duplicate: the database keeps its rows.
    QFile::remove(backupFile);
    {
        TTestDatabase fileDatabase(TestBackend::SQLite);
        auto file = fileDatabase.Connect();
        ASSERT_TRUE(CheckDatabase(file.get()));
        AddDuplicateChart(file.get());
        file.reset();
        ASSERT_TRUE(QFile::copy(SqliteFileOf(fileDatabase.ConnectionString()), backupFile));
    }
    const QMap<QString, QStringList> before = DumpEveryTable(db);
    TTableCopyRun restore(Settings(bmRestore, *testDatabase), {});
    ASSERT_TRUE(RunToEnd(restore)) << qPrintable(restore.SetupError);
    EXPECT_FALSE(restore.Completed());
    ASSERT_FALSE(restore.ResultLines.isEmpty());
    EXPECT_TRUE(restore.ResultLines[0].startsWith("Operation on rec#: 70 has failed")) << qPrintable(restore.ResultLines[0]);
    EXPECT_EQ(TableDumpDifferences(DumpEveryTable(db), before), "");
}

TEST_P(TableCopyRunTest, AnAbortedRunIsUndoneAndTheReadStaysFlatInSteps) {
    AddMeasurements(3000);

    // Restore from a backup, aborted halfway through the measurements.
    TTableCopyRun backup(Settings(bmBackup, *testDatabase), {});
    ASSERT_TRUE(RunToEnd(backup));
    ASSERT_TRUE(backup.Completed());
    TTestDatabase target(GetParam());
    {
        auto connection = target.Connect();
        ASSERT_TRUE(CheckDatabase(connection.get()));
        connection->Execute("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) "
                            "VALUES (99, '2020-01-01 00:00:00.000', 5)");
    }
    QStringList seen;
    TBackupRunCallbacks callbacks;
    callbacks.Progress = [&seen](const TBackupProgress& progress) { seen << progress.TableName; };
    TTableCopyRun restore(Settings(bmRestore, target), callbacks);
    restore.StepMilliseconds = 0;
    ASSERT_TRUE(restore.Setup()) << qPrintable(restore.SetupError);
    while (restore.Step() && seen.count("measurements") < 20) {
    }
    ASSERT_TRUE(restore.Running());
    restore.Abort();
    EXPECT_FALSE(restore.Running());
    auto connection = target.Connect();
    EXPECT_EQ(DumpTable(connection.get(), "measurements").size(), 1);

    // A backup aborted in the same way leaves nothing under the chosen name.
    QFile::remove(backupFile);
    TTableCopyRun second(Settings(bmBackup, *testDatabase), {});
    second.StepMilliseconds = 0;
    ASSERT_TRUE(second.Setup());
    for (int step = 0; step < 50 && second.Step(); ++step) {
        EXPECT_FALSE(QFile::exists(backupFile));
    }
    second.Abort();
    EXPECT_FALSE(QFile::exists(backupFile));
    // Only the lock file of the backup read by the restore.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"back;up.ldb"}));
}

// The rows of each table a backup copies.
QMap<QString, int> RowCountsOfCopiedTables(TVardelDatabase* connection) {
    QMap<QString, int> counts;
    for (const QString& table : BackupOnlyTables() + CommonCopyTables()) {
        counts[table.toLower()] = Scalar(connection, "SELECT COUNT(*) FROM " + table).toInt();
    }
    return counts;
}

// The import wizard adds LOCATIONS.IMPORTPROPERTIES when it is first opened: a database
// where it was opened has a column that a new backup file, or a database where it never
// was, lacks. The copy takes the columns both sides have; the column comes along (added
// by the schema's own rule) only when it holds data.
TEST_P(TableCopyRunTest, ACopyGoesAcrossAColumnThatOnlyTheSourceHas) {
    ReadLocationImportProperties(db, 2);  // the wizard opened once
    ASSERT_TRUE(ColumnExists(db, "LOCATIONS", "IMPORTPROPERTIES"));
    const QMap<QString, int> counts = RowCountsOfCopiedTables(db);

    // Never used: the backup leaves the empty column out, and a restore into a database
    // without it works too.
    TTableCopyRun backup(Settings(bmBackup, *testDatabase), {});
    ASSERT_TRUE(RunToEnd(backup)) << qPrintable(backup.SetupError);
    ASSERT_TRUE(backup.Completed()) << qPrintable(backup.ResultLines.join('\n'));
    {
        auto file = OpenBackupFile(backupFile);
        EXPECT_EQ(RowCountsOfCopiedTables(file.get()), counts);
        EXPECT_FALSE(ColumnExists(file.get(), "LOCATIONS", "IMPORTPROPERTIES"));
    }

    // Used: the settings of a location go into the backup and come back with a restore.
    db->Execute("UPDATE LOCATIONS SET IMPORTPROPERTIES='FLDSEP=44' WHERE LOCID=2");
    TTableCopyRun second(Settings(bmBackup, *testDatabase), {});
    ASSERT_TRUE(RunToEnd(second)) << qPrintable(second.SetupError);
    ASSERT_TRUE(second.Completed()) << qPrintable(second.ResultLines.join('\n'));
    {
        auto file = OpenBackupFile(backupFile);
        EXPECT_EQ(RowCountsOfCopiedTables(file.get()), counts);
        EXPECT_EQ(StoredImportPropertiesText(Scalar(file.get(), "SELECT IMPORTPROPERTIES FROM LOCATIONS WHERE LOCID=2")
                                                 .toByteArray()),
                  "FLDSEP=44");
    }
    TTestDatabase empty(GetParam());
    TTableCopyRun restore(Settings(bmRestore, empty), {});
    ASSERT_TRUE(RunToEnd(restore)) << qPrintable(restore.SetupError);
    ASSERT_TRUE(restore.Completed()) << qPrintable(restore.ResultLines.join('\n'));
    auto restored = empty.Connect();
    EXPECT_EQ(RowCountsOfCopiedTables(restored.get()), counts);
    EXPECT_EQ(ReadLocationImportProperties(restored.get(), 2), "FLDSEP=44");
}

TEST_P(TableCopyRunTest, AColumnTheDestinationCannotTakeIsNamedBeforeAnythingIsCopied) {
    db->Execute("ALTER TABLE TAGS ADD COLUMN LOCALNOTE INTEGER");
    db->Execute("ALTER TABLE CHARTS ADD COLUMN LOCALFLAG INTEGER");
    // An empty one is left out without a word.
    db->Execute("UPDATE TAGS SET LOCALNOTE=7");
    TTableCopyRun backup(Settings(bmBackup, *testDatabase), {});
    EXPECT_FALSE(backup.Setup());
    // PostgreSQL spells the name in lower case.
    EXPECT_EQ(backup.SetupError.toLower(), "the destination has no column for data of the source: tags.localnote");
    EXPECT_FALSE(QFile::exists(backupFile));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

// The child of the test below (this program run again): a backup that stops halfway and
// waits there to be killed.
TEST(TableCopyKilledChild, BackupWaitsHalfwayToBeKilled) {
    const QStringList job = qEnvironmentVariable("QORV_TEST_KILLED_BACKUP").split(QLatin1Char('\n'));
    if (job.size() != 3) {
        GTEST_SKIP() << "started by TableCopyRunTest.ABackupKilledHalfwayLeavesNothingUnderTheChosenName";
    }
    TBackupRunSettings settings;
    settings.Current.ConnectionString = job[0];
    settings.FileName = job[1];
    TTableCopyRun run(settings, {});
    run.StepMilliseconds = 0;
    ASSERT_TRUE(run.Setup()) << qPrintable(run.SetupError);
    for (int step = 0; step < 40 && run.Step(); ++step) {
    }
    ASSERT_TRUE(run.Running());
    QFile(job[2]).open(QIODevice::WriteOnly);
    QThread::sleep(120);
}

TEST_P(TableCopyRunTest, ABackupKilledHalfwayLeavesNothingUnderTheChosenName) {
    AddMeasurements(3000);
    const QString marker = folder.filePath("halfway");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QORV_TEST_KILLED_BACKUP", testDatabase->ConnectionString() + '\n' + backupFile + '\n' + marker);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TableCopyKilledChild.*"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(marker) && child.state() == QProcess::Running && waited.elapsed() < 60000) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(QFile::exists(marker)) << child.readAll().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_FALSE(QFile::exists(backupFile));

    // The next backup clears what the killed one left.
    TTableCopyRun again(Settings(bmBackup, *testDatabase), {});
    ASSERT_TRUE(RunToEnd(again)) << qPrintable(again.SetupError);
    EXPECT_TRUE(again.Completed()) << qPrintable(again.ResultLines.join('\n'));
    EXPECT_TRUE(QFile::exists(backupFile));
    EXPECT_FALSE(QFile::exists(backupFile + ".partial"));
}

QORV_INSTANTIATE_DATABASE_TEST(TableCopyRunTest);

}  // namespace
}  // namespace qorv::testing
