/*
 * Copies databases out, restores them and compacts them in place, then checks rows, files and
 * error texts. SnapshotTest runs for each database kind of the instantiation: its fixture stores
 * measurements, SnapshotDatabase writes them to target, and RestoredCopy loads target into a fresh
 * database for comparison. CompactionTest works on one SQLite file in a temporary folder. Its own
 * open connection counts as a user of that file, so tests close it where a compaction is meant to
 * get through. The last test takes the lock beside the file directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "datastore/maintenance/compaction.h"
#include "datastore/maintenance/database_file_guard.h"
#include "datastore/maintenance/restore.h"
#include "datastore/maintenance/server_tools.h"
#include "datastore/maintenance/snapshot.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/sqlite_use_lock.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/dated_rows.h"
#include "tests/support/test_database.h"

// Snapshots, restores and compaction of the database-maintenance library, on real
// databases.
namespace qorv::testing {
namespace {

int MeasurementCount(TVardelDatabase* db) {
    return Scalar(db, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS")).toInt();
}

// Gives "ok" for an intact file and otherwise the error of opening it or what the integrity check
// found, so one comparison with "ok" covers both kinds of failure.
QString SqliteVerdict(const QString& file) {
    TVardelDatabase check;
    check.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file + QLatin1Char(';'));
    if (!check.OpenDatabase()) {
        return check.LastError;
    }
    return Scalar(&check, QStringLiteral("PRAGMA integrity_check")).toString();
}

// The permission bits of a file, -1 when it is missing.
int FileMode(const QString& path) {
    // The mask drops the file type bits: a regular file with mode 0100600 comes out as 0600. stat
    // follows symbolic links, so the mode is that of the file behind the name.
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Each test starts with 3000 measurements in db and no file at target yet; the temporary folder
// goes with the fixture.
class SnapshotTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(CheckDatabase(db)) << qPrintable(db->LastError);
        InsertMeasurements(db, 46000.0, 3000);
        target = folder.filePath(IsPostgreSQL() ? "backup_.bak" : "backup_.db");
    }

    // A fresh database with the snapshot restored into it.
    std::unique_ptr<TTestDatabase> RestoredCopy() {
        // The caller owns the fresh database and connects to it anew; the connection used for
        // restoring ends with this function.
        auto fresh = std::make_unique<TTestDatabase>(GetParam());
        TVardelDatabase restoring;
        // The test database's own login, whatever the process's settings hold.
        restoring.UserName.clear();
        restoring.Password.clear();
        restoring.SetConnectionString(fresh->ConnectionString());
        const TRestoreResult restored = RestoreDatabase(restoring, target, {}, 120);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed restore the caller goes on and compares counts as well.
        EXPECT_TRUE(restored.Ok) << qPrintable(restored.Error);
        return fresh;
    }

    QTemporaryDir folder;
    QString target;
};

TEST_P(SnapshotTest, AWriterCommittingMeanwhileLeavesAConsistentCopyWithEveryEarlierRow) {
    // Both are shared with the writer thread and therefore atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        const std::unique_ptr<TVardelDatabase> own = testDatabase->Connect();
        // The writer has its own connection and adds blocks of 20 rows, each block starting a day
        // later. The upper bound ends the loop even if stop is not set.
        for (int i = 0; !stop && i < 100000; ++i) {
            InsertMeasurements(own.get(), 47000.0 + i, 20);
            written += 20;
        }
    });
    // Waits for five blocks, so that the snapshot begins while the writer is demonstrably at work.
    while (written < 100) {
        std::this_thread::yield();
    }
    // Taken before the snapshot starts, this is the lower bound for the copy: at least 3000 + 100
    // rows.
    const int committedBefore = MeasurementCount(db);
    const TSnapshotResult result = SnapshotDatabase(*db, target, 120);
    // The writer is stopped and joined before the first ASSERT. An ASSERT returns from the test,
    // and destroying a thread that is still joinable would end the whole process.
    stop = true;
    writer.join();
    ASSERT_TRUE(result.Ok()) << qPrintable(result.Detail);
    EXPECT_FALSE(QFileInfo::exists(IntermediateFileOf(target)));
    if (!IsPostgreSQL()) {
        // The SQLite snapshot is itself a database file and can be checked directly.
        EXPECT_EQ(SqliteVerdict(target), "ok");
    }

    const auto fresh = RestoredCopy();
    const auto restored = fresh->Connect();
    EXPECT_GE(MeasurementCount(restored.get()), committedBefore);
    // The upper bound is counted after the writer has ended. Rows committed during the snapshot
    // may be in the copy or not, so no exact number can be expected.
    EXPECT_LE(MeasurementCount(restored.get()), MeasurementCount(db));
}

TEST_P(SnapshotTest, ARestoreGivesIdenticalRowCountsInEveryTable) {
    // Puts rows into the other dated tables too, so the comparison at the end does not rest on
    // measurements alone.
    InsertDatedRows(db, {45000.0, 45001.5});
    ASSERT_TRUE(SnapshotDatabase(*db, target, 120).Ok());
    // It holds the users table.
    EXPECT_EQ(FileMode(target), 0600);
    const auto fresh = RestoredCopy();
    const auto restored = fresh->Connect();
    // Compares table names and counts in one go.
    EXPECT_EQ(DatedRowCounts(restored.get()), DatedRowCounts(db));
}

TEST_P(SnapshotTest, AStaleIntermediateFileThatCannotGoFailsAndKeepsThePreviousBackup) {
    ASSERT_TRUE(SnapshotDatabase(*db, target, 120).Ok());
    const qint64 previousSize = QFileInfo(target).size();
    // A folder in its place cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(IntermediateFileOf(target) + "/inside"));
    // With 500 more rows a new backup would differ in size from the old one, which gives the size
    // check below its meaning.
    InsertMeasurements(db, 48000.0, 500);

    const TSnapshotResult result = SnapshotDatabase(*db, target, 120);
    EXPECT_EQ(result.Failure, TSnapshotFailure::IntermediateFile);
    // For this failure Detail is the path of the file in the way, not a message.
    EXPECT_EQ(result.Detail, IntermediateFileOf(target));
    EXPECT_EQ(QFileInfo(target).size(), previousSize);
}

TEST_P(SnapshotTest, AFailedSnapshotKeepsThePreviousBackup) {
    ASSERT_TRUE(SnapshotDatabase(*db, target, 120).Ok());
    QFile previous(target);
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    const QByteArray before = previous.readAll();
    // Closed so that the file is not held during the next snapshot and the second open reads from
    // the start again.
    previous.close();

    // A folder that does not exist: the database cannot write the copy.
    const TSnapshotResult result = SnapshotDatabase(*db, folder.filePath("missing/backup_.db"), 120);
    EXPECT_EQ(result.Failure, TSnapshotFailure::Snapshot);
    EXPECT_FALSE(result.Detail.isEmpty());
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    // Compares the bytes and not just the size, so a rewritten backup of equal length would be
    // noticed.
    EXPECT_EQ(previous.readAll(), before);
}

TEST_P(SnapshotTest, AWrongServerPasswordGivesTheToolsMessageWithoutThePassword) {
    if (!IsPostgreSQL()) {
        GTEST_SKIP() << "server databases only";
    }
    // Connects with the right login first. The wrong password is put in afterwards, so the failure
    // comes from the snapshot's own login and not from this connection.
    const std::unique_ptr<TVardelDatabase> wrong = testDatabase->Connect();
    ASSERT_TRUE(wrong->Connected());
    const QString secret = QStringLiteral("not-the-Pa55word");
    wrong->UserName = ServerLoginOf(*db).User;
    wrong->Password = secret;
    // The connection text is built without the password, so it cannot show up wherever that text
    // is used.
    EXPECT_FALSE(ServerConnectionText(ServerLoginOf(*wrong)).contains(secret));

    const TSnapshotResult result = SnapshotDatabase(*wrong, target, 60);
    EXPECT_EQ(result.Failure, TSnapshotFailure::Snapshot);
    EXPECT_TRUE(result.Detail.contains("password authentication failed")) << qPrintable(result.Detail);
    EXPECT_FALSE(result.Detail.contains(secret));
    // The refused login leaves no empty or half-written file under the backup's name.
    EXPECT_FALSE(QFileInfo::exists(target));
}

QORV_INSTANTIATE_DATABASE_TEST(SnapshotTest);

TEST(ServerConnectionText, QuotesEveryValueSoNoneBecomesAnOption) {
    TServerLogin login;
    login.Host = "db.example";
    login.Port = 5433;
    login.User = "o'neil";
    login.Database = "plant host=evil\\";
    // Inside the single quotes a quote and a backslash each get a backslash in front. Without the
    // quotes, the blank in the database name would end the value and "host=evil" would be read as
    // a second host.
    EXPECT_EQ(ServerConnectionText(login),
              "host='db.example' port='5433' user='o\\'neil' dbname='plant host=evil\\\\' connect_timeout='15'");
}

// SQLite only, hence no database parameter. The fixture leaves the connection open, and a test
// that needs the file free must close it.
class CompactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        file = folder.filePath("plant.db");
        database.SetConnectionString("Provider=SQLite;Data Source=" + file + ";");
        ASSERT_TRUE(database.OpenDatabase()) << qPrintable(database.LastError);
        ASSERT_TRUE(CheckDatabase(&database));
        InsertMeasurements(&database, 46000.0, 2000);
        // Day 46000 is 9 December 2025, so this removes rows of the first day. Deleted rows leave
        // free pages in the file, which gives the compaction something to reclaim.
        database.Execute("DELETE FROM MEASUREMENTS WHERE MEASUREDVALUE > 0 AND TIMEOFMEASUREMENT < '2025-12-10'");
    }

    TCompactionOptions Options() {
        TCompactionOptions options;
        options.Progress = [this](const QString& text) { progress << text; };
        return options;
    }

    // Declared before the connection and so destroyed after it: the folder is removed once nothing
    // in the fixture has the file open.
    QTemporaryDir folder;
    QString file;
    TVardelDatabase database;
    QStringList progress;
};

TEST_F(CompactionTest, AFileNoProgramHoldsIsCompactedCheckedAndTheOldOneKept) {
    // Counted before the connection closes, to be compared with the file that takes the old one's
    // place.
    const int rows = MeasurementCount(&database);
    database.Close();
    const TCompactionResult result = CompactSqliteDatabase(file, Options());
    ASSERT_EQ(result.Outcome, TCompactionOutcome::Done) << qPrintable(result.Detail);
    EXPECT_TRUE(QFileInfo(result.BackupCopy).fileName().startsWith("bck"));
    EXPECT_TRUE(QFileInfo::exists(result.BackupCopy));
    // The work file has become the database or been removed; either way its name is free again.
    EXPECT_FALSE(QFileInfo::exists(CompactionWorkFileOf(file)));
    EXPECT_EQ(SqliteVerdict(file), "ok");
    ASSERT_TRUE(database.OpenDatabase());
    EXPECT_EQ(MeasurementCount(&database), rows);
    EXPECT_TRUE(progress.contains("Compacting/repairing the database, Please wait..."));
    // Both the new file and the kept old one are readable and writable by the owner alone.
    EXPECT_EQ(FileMode(file), 0600);
    EXPECT_EQ(FileMode(result.BackupCopy), 0600);
}

TEST_F(CompactionTest, TheDatabaseAndTheFilesBesideItAreKnownUnderEveryName) {
    ASSERT_TRUE(QDir().mkpath(folder.filePath("other")));
    ASSERT_TRUE(QFile::link(file, folder.filePath("other/symbolic.db")));
    // A hard link is the same file under a second path with nothing to resolve, so comparing
    // resolved paths would not find it.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder.filePath("other/hard.db")).constData()), 0);
    ASSERT_TRUE(QFile::link(folder.path(), folder.filePath("other/folder")));
    // The link points to a journal that does not exist at this moment. Writing through it would
    // create the database's own journal, so it is refused as well.
    ASSERT_TRUE(QFile::link(file + "-journal", folder.filePath("other/dangling.db")));
    QFile unrelated(folder.filePath("other/unrelated.db"));
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();
    const struct {
        QString name;
        bool refused;
    } cases[] = {
        {file, true},
        {folder.filePath("other/symbolic.db"), true},
        {folder.filePath("other/hard.db"), true},
        {folder.filePath("other/folder/plant.db"), true},
        {folder.filePath("other/../plant.db"), true},
        {file + "-wal", true},
        {file + "-shm", true},
        {folder.filePath("other/folder/plant.db-journal"), true},  // none yet
        {folder.filePath("other/dangling.db"), true},
        {folder.filePath("plant.ldb"), true},
        {folder.filePath("other/unrelated.db"), false},
        {folder.filePath("plant.db.partial"), false},
        {folder.filePath("Plant.db"), false},
        {folder.filePath("missing/plant.db"), false},
    };
    // The names let through are other files: an unrelated one, a longer name, another spelling of
    // the capitals, and one in a missing folder. Both functions must agree, so the refusal text
    // appears exactly where the name is recognised.
    for (const auto& c : cases) {
        EXPECT_EQ(IsDatabaseOrCompanionFile(file, c.name), c.refused) << qPrintable(c.name);
        EXPECT_EQ(DatabaseFileRefusal(file, c.name).startsWith(c.name + " is the database itself"), c.refused);
    }
}

// A snapshot onto, or a restore from, the open database under any of its names does
// nothing: the database stays whole.
TEST_F(CompactionTest, ASnapshotOrRestoreOnTheOpenDatabaseIsRefused) {
    const int rows = MeasurementCount(&database);
    ASSERT_TRUE(QFile::link(file, folder.filePath("symbolic.db")));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder.filePath("hard.db")).constData()), 0);
    for (const QString& name : {file, folder.filePath("symbolic.db"), folder.filePath("hard.db"), file + "-wal"}) {
        const TSnapshotResult snapshot = SnapshotDatabase(database, name, 60);
        EXPECT_EQ(snapshot.Failure, TSnapshotFailure::DatabaseFile) << qPrintable(name);
        EXPECT_TRUE(snapshot.Detail.contains("is the database itself")) << qPrintable(snapshot.Detail);
        // Writes after each refusal to show that the open connection still works; four names with
        // 10 rows each make the 40 rows counted below.
        InsertMeasurements(&database, 49000.0, 10);

        TCompactionOptions options = Options();
        options.SourceFile = name;
        const TCompactionResult compaction = CompactSqliteDatabase(file, options);
        // The database is open here, yet the outcome is Refused and not InUse: the name of the
        // source is judged before the use of the file.
        EXPECT_EQ(compaction.Outcome, TCompactionOutcome::Refused) << qPrintable(name);
        EXPECT_EQ(compaction.Detail, snapshot.Detail);

        TVardelDatabase restoring;
        restoring.SetConnectionString("Provider=SQLite;Data Source=" + file + ";");
        const TRestoreResult restore = RestoreDatabase(restoring, name, {}, 60);
        EXPECT_FALSE(restore.Ok) << qPrintable(name);
        // Snapshot, compaction and restore give the same text for the same name.
        EXPECT_EQ(restore.Error, snapshot.Detail);
    }
    EXPECT_EQ(MeasurementCount(&database), rows + 40);
    database.Close();
    EXPECT_EQ(SqliteVerdict(file), "ok");
    // No kept copy, partial file or work file may be left behind, since nothing was begun.
    EXPECT_TRUE(QDir(folder.path()).entryList({"bck*", "*.partial", "*.compacting"}).isEmpty());
}

TEST_F(CompactionTest, AHeldDatabaseStopsTheServicesAndStartsThemAgainWhateverTheOutcome) {
    // Stopping the "service" closes its connection: the compaction goes ahead.
    TCompactionOptions options = Options();
    QStringList started;
    // Returns the names of the services it stopped; the same list has to come back through
    // StartServices.
    options.StopServices = [this] {
        database.Close();
        return QStringList{"svcA"};
    };
    options.StartServices = [&](const QStringList& names) { started = names; };
    EXPECT_EQ(CompactSqliteDatabase(file, options).Outcome, TCompactionOutcome::Done);
    EXPECT_EQ(started, QStringList{"svcA"});

    // A holder that does not stop: in use, the file untouched, the services back.
    ASSERT_TRUE(database.OpenDatabase());
    // The lambda's file closes when it returns, so reading the bytes does not hold the database
    // while the compaction runs.
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    started.clear();
    // This one reports a stopped service but leaves the fixture's connection open, so the file is
    // still in use afterwards.
    options.StopServices = [] { return QStringList{"svcB"}; };
    const TCompactionResult held = CompactSqliteDatabase(file, options);
    EXPECT_EQ(held.Outcome, TCompactionOutcome::InUse);
    // An empty name says that no copy was set aside, as the file was not replaced.
    EXPECT_TRUE(held.BackupCopy.isEmpty());
    EXPECT_EQ(started, QStringList{"svcB"});
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(CompactionTest, ADamagedSourceLeavesTheDatabaseAsItWasAndAMissingFileIsSaid) {
    const int rows = MeasurementCount(&database);
    // Closed so that the failure comes from the source and not from a file in use.
    database.Close();
    const QString broken = folder.filePath("broken.db");
    QFile junk(broken);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The bytes lack the header every SQLite file begins with, so SQLite does not accept them as a
    // database.
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    TCompactionOptions options = Options();
    // The content is to come from SourceFile while the file being replaced is the database, which
    // therefore has to survive a bad source.
    options.SourceFile = broken;
    const TCompactionResult result = CompactSqliteDatabase(file, options);
    EXPECT_EQ(result.Outcome, TCompactionOutcome::Failed);
    EXPECT_FALSE(result.Detail.isEmpty());
    ASSERT_TRUE(database.OpenDatabase());
    EXPECT_EQ(MeasurementCount(&database), rows);
    database.Close();

    EXPECT_EQ(CompactSqliteDatabase(folder.filePath("none.db")).Outcome, TCompactionOutcome::Missing);
}

TEST_F(CompactionTest, ASourceWhoseIndexLostEntriesIsNotPutInPlace) {
    // An index built partial, then declared whole: well formed pages, entries missing.
    const QString damaged = folder.filePath("damaged.db");
    {
        // Connection and queries live inside this block because Qt wants all objects using a
        // connection gone before removeDatabase.
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "damaged");
        raw.setDatabaseName(damaged);
        ASSERT_TRUE(raw.open());
        // The order matters: the partial index is filled with the values 2 and 3, then its stored
        // definition loses the WHERE. The index now claims to cover the table but has 2 entries
        // for 3 rows.
        for (const char* sql :
             {"CREATE TABLE T (A INTEGER)", "INSERT INTO T VALUES (1), (2), (3)", "CREATE INDEX TA ON T (A) WHERE A > 1",
              "PRAGMA writable_schema = ON",
              "UPDATE sqlite_schema SET sql = 'CREATE INDEX TA ON T (A)' WHERE name = 'TA'"}) {
            ASSERT_TRUE(QSqlQuery(raw).exec(sql)) << sql;
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase("damaged");
    const int rows = MeasurementCount(&database);
    database.Close();
    TCompactionOptions options = Options();
    options.SourceFile = damaged;
    const TCompactionResult result = CompactSqliteDatabase(file, options);
    EXPECT_EQ(result.Outcome, TCompactionOutcome::Failed);
    // The message gives both counts, which shows that entries were compared with rows and not just
    // that the pages were readable.
    EXPECT_TRUE(result.Detail.contains("index TA holds 2 entries for 3 rows of T")) << qPrintable(result.Detail);
    ASSERT_TRUE(database.OpenDatabase());
    EXPECT_EQ(MeasurementCount(&database), rows);
}

TEST(SqliteUseLock, OpenConnectionsShareTheLockAndKeepTheExclusiveOneAway) {
    QTemporaryDir folder;
    const QString file = folder.filePath("plant.db");
    // The lock file takes the database's name with its extension replaced: plant.db gives
    // plant.ldb.
    EXPECT_EQ(SqliteLockFileOf(file), folder.filePath("plant.ldb"));
    TVardelDatabase first, second;
    for (TVardelDatabase* connection : {&first, &second}) {
        connection->SetConnectionString("Provider=SQLite;Data Source=" + file + ";");
        ASSERT_TRUE(connection->OpenDatabase()) << qPrintable(connection->LastError);
    }
    TSqliteUseLock exclusive;
    EXPECT_FALSE(exclusive.TryAcquireExclusive(file, nullptr));
    first.Close();
    // One remaining connection is enough to keep the exclusive lock away; it is granted after the
    // second Close.
    EXPECT_FALSE(exclusive.TryAcquireExclusive(file, nullptr));
    second.Close();
    ASSERT_TRUE(exclusive.TryAcquireExclusive(file, nullptr));

    // Held exclusively, a shared request waits its time and gives up.
    TSqliteUseLock shared;
    QString error;
    EXPECT_FALSE(shared.AcquireShared(file, 100, &error));
    EXPECT_TRUE(error.contains("locked")) << qPrintable(error);
    // The same shared object can ask again after a failed attempt and gets the lock once the
    // exclusive holder lets go.
    exclusive.Release();
    EXPECT_TRUE(shared.AcquireShared(file, 100, &error));
}

}  // namespace
}  // namespace qorv::testing
