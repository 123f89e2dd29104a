/*
 * Runs the clean-up of old data through TTableCopyRun, once by itself and once behind a backup,
 * and counts the rows that are left. The fixture puts an old and a recent row into each dated
 * table, so a correct run takes one and leaves the other. A run is stepped by hand until it has no
 * more to do, and its callbacks record the question asked and the progress shown.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "datastore/sql/connection.h"
#include "desktop/datatools/backup/table_copy_run.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/desktop/datatools/backup_table_rows.h"
#include "tests/support/dated_rows.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_database.h"

// The clean-up at the end of a run: asked for, on the current database, after a backup
// only once the backup file is in place.
namespace qorv::testing {
namespace {

class BackupCleanupRunTest : public DatabaseTest {
protected:
    void SetUp() override {
        // The zone comes before the database and, in TearDown, goes after it, so that everything
        // done with the database happens in one zone. The optional makes this order possible, as a
        // plain member would be built before SetUp.
        zone_.emplace();
        DatabaseTest::SetUp();
        StartFromCheckedSchema();
        // 400 and 3 days old, and two old assets of which only the document goes.
        InsertDatedRows(db, {Now() - 400, Now() - 3});
        // The number serves as id, name and display mode, since arg replaces every %1: mode 1
        // gives asset 1 named 'a1' with DISPLAYMODE 1.
        for (const int displayMode : {1, 2}) {
            db->Execute(QStringLiteral("INSERT INTO DIGITALASSETS (ASSETID, LOCID, ASSETNAME, TIMEOFASSET, DISPLAYMODE) "
                                       "VALUES (%1, 101, 'a%1', '%2', %1)")
                            .arg(displayMode)
                            .arg(DateTimeToSqlText(Now() - 400)));
        }
    }
    void TearDown() override {
        DatabaseTest::TearDown();
        zone_.reset();
    }
    TBackupRunSettings Settings(int mode) const {
        TBackupRunSettings settings;
        settings.Mode = mode;
        settings.Current.ConnectionString = testDatabase->ConnectionString();
        settings.FileName = folder.filePath(QStringLiteral("backup.db"));
        settings.CleanUp = true;
        // A count of 1 with period index 0 means one year, as the question in the first test
        // spells out.
        settings.CleanupCount = 1;
        settings.CleanupPeriodIndex = 0;
        return settings;
    }
    static void RunSteps(TTableCopyRun& run) {
        // The limit turns a run that does not end into a failed Completed() check instead of a
        // hanging test.
        for (int step = 0; step < 10000 && run.Step(); ++step) {
        }
    }
    int Count(const QString& sql) { return Scalar(db, sql).toInt(); }

    QTemporaryDir folder;

private:
    std::optional<TSummerTimeZone> zone_;
};

TEST_P(BackupCleanupRunTest, CleanUpAloneAsksThenDeletesDayByDayButNotTheUnlistedHistory) {
    QStringList questions;
    // The callback reads this by reference, so the same callbacks decline the first run and accept
    // the second.
    bool answer = false;
    TBackupRunCallbacks callbacks;
    callbacks.ConfirmCleanup = [&](const QString& question) {
        questions << question;
        return answer;
    };
    int cleanupSteps = 0;
    callbacks.Progress = [&](const TBackupProgress& progress) {
        // Counts the progress reports of the clean-up by the start of their text.
        cleanupSteps += progress.RecordText.startsWith("Cleaning up: ") ? 1 : 0;
    };

    // No: the run completes and nothing goes.
    TTableCopyRun declined(Settings(bmCleanUp), callbacks);
    declined.StartWithoutTables();
    RunSteps(declined);
    ASSERT_TRUE(declined.Completed());
    EXPECT_EQ(questions, QStringList({"Really want to delete measurement data older then: 1 year(s)?"}));
    EXPECT_EQ(DatedRowCounts(db)["MEASUREMENTS"], 2);

    answer = true;
    TTableCopyRun run(Settings(bmCleanUp), callbacks);
    run.StartWithoutTables();
    RunSteps(run);
    ASSERT_TRUE(run.Completed()) << qPrintable(run.ResultLines.join('\n'));
    EXPECT_EQ(run.ResultLines.first(), "Clean up database completed!");
    // From 400 to 366 days back are 34 days, taken day by day; asking for 30 leaves some room.
    EXPECT_GE(cleanupSteps, 30);  // the measurements start 400 days back, the cut 366
    const QMap<QString, int> counts = DatedRowCounts(db);
    for (const QString table : {"MEASUREMENTS", "ORIGINALVALUES", "COMMENTS", "ACTIVITYLOG", "ACCESSLOG"}) {
        // The row that is 3 days old stays.
        EXPECT_EQ(counts[table], 1) << qPrintable(table);
    }
    // The messenger history only goes with a table list that holds it.
    EXPECT_EQ(counts["MESSENGERHISTORY"], 2);
    // Both assets are equally old, so the display mode alone decides: mode 1 stays and mode 2
    // goes.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIGITALASSETS WHERE DISPLAYMODE=1"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIGITALASSETS WHERE DISPLAYMODE=2"), 0);
}

TEST_P(BackupCleanupRunTest, AfterABackupTheCleanUpStartsOnceTheFileIsInPlace) {
    const QString file = Settings(bmBackup).FileName;
    bool fileWasThere = false;
    TBackupRunCallbacks callbacks;
    callbacks.ConfirmCleanup = [&](const QString&) {
        // Looked up while the question is being asked: the backup must already have its final
        // name, with the partial file gone.
        fileWasThere = QFile::exists(file) && !QFile::exists(file + ".partial");
        return true;
    };
    TTableCopyRun run(Settings(bmBackup), callbacks);
    ASSERT_TRUE(run.Setup()) << qPrintable(run.SetupError);
    RunSteps(run);
    ASSERT_TRUE(run.Completed()) << qPrintable(run.ResultLines.join('\n'));
    EXPECT_TRUE(fileWasThere);
    EXPECT_EQ(DatedRowCounts(db)["MEASUREMENTS"], 1);
    // Here the history does lose its old row, because the table list of the backup includes it.
    EXPECT_EQ(DatedRowCounts(db)["MESSENGERHISTORY"], 1);

    // The backup still holds what the clean-up deleted.
    auto backup = OpenBackupFile(file);
    EXPECT_EQ(DatedRowCounts(backup.get())["MEASUREMENTS"], 2);
    EXPECT_EQ(DatedRowCounts(backup.get())["MESSENGERHISTORY"], 2);
}

// The suite needs this instantiation for its TEST_P cases to run.
QORV_INSTANTIATE_DATABASE_TEST(BackupCleanupRunTest);

}  // namespace
}  // namespace qorv::testing
