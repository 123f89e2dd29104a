/*
 * Runs the day-by-day clean-up on a test database and checks which rows are left and how the run
 * was reported. The fixture builds the tables, each test stores rows around a cut-off,
 * CleanUpByDay deletes, and DatedRowCounts and DatedRowsOlderThan read back the remainder for each
 * dated table. The callbacks of Recording write into steps_ and failures_, which are not cleared
 * between two runs in one test. The cut-off arithmetic is tested at the end without a database.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "datastore/maintenance/day_cleanup.h"
#include "datastore/schema/database_check.h"
#include "datastore/common/period.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "tests/support/dated_rows.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_database.h"

// The day-by-day clean-up of old rows, in a zone with summer time: its days run across
// both changes of the clock.
namespace qorv::testing {
namespace {

class DayCleanupTest : public DatabaseTest {
protected:
    void SetUp() override {
        // The zone goes in before the base class sets up the database and comes out after its
        // TearDown, so the database work of a test does not run under the machine's own zone.
        zone_.emplace();
        DatabaseTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test inserts rows into
        // tables that are not there.
        ASSERT_TRUE(CheckDatabase(db)) << qPrintable(db->LastError);
    }
    void TearDown() override {
        DatabaseTest::TearDown();
        zone_.reset();
    }

    // The callbacks hold this fixture by pointer and are usable as long as it lives. A step is
    // recorded as number, total and day, such as "1/4 2026-03-27".
    TCleanupCallbacks Recording() {
        TCleanupCallbacks callbacks;
        callbacks.Step = [this](int step, int steps, TDateTime day) {
            steps_ << QStringLiteral("%1/%2 %3").arg(step).arg(steps).arg(FormatDateTime("yyyy-mm-dd", day));
        };
        callbacks.DeleteFailed = [this](const QString& text) { failures_ << text; };
        return callbacks;
    }

    // Cleans up while every table gets a row with an old time at the second step.
    TCleanupResult CleanUpWhileAnOldRowArrives(TDateTime cutOff) {
        TCleanupCallbacks callbacks = Recording();
        // This replaces the recording step, so steps_ stays empty here and the callers look at
        // result.Steps. The row is dated 1 May, before the first day of either caller (29 May), so
        // deletes bounded to single days would miss it.
        callbacks.Step = [this](int step, int, TDateTime) {
            if (step == 2) {
                InsertDatedRows(db, {EncodeDate(2026, 5, 1)});
            }
        };
        return CleanUpByDay(*db, StandardCleanupTables(), cutOff, callbacks);
    }

    QStringList steps_;
    QStringList failures_;

private:
    // Optional, so that the zone starts and ends at chosen moments in SetUp and TearDown and not
    // with the fixture object.
    std::optional<TSummerTimeZone> zone_;
};

TEST_P(DayCleanupTest, StepsDayByDayUntilNothingOlderThanTheCutOffRemains) {
    // Days around the spring change (29 March) and the autumn one (25 October).
    const TDateTime cutOff = EncodeDate(2026, 3, 31);
    // Times at the edges: late on the first day, in the night of the change, and one second before
    // the cut-off.
    const QList<TDateTime> old = {EncodeDate(2026, 3, 27) + EncodeTime(23, 30, 0), EncodeDate(2026, 3, 29) + EncodeTime(2, 30, 0),
                                  EncodeDate(2026, 3, 30) + EncodeTime(23, 59, 59)};
    // The row at exactly the cut-off stays, so the limit is exclusive.
    const QList<TDateTime> kept = {cutOff, EncodeDate(2026, 10, 25) + EncodeTime(2, 30, 0)};
    InsertDatedRows(db, old + kept);

    // The extra 0.75 makes the cut-off 18:00 on 31 March. The row at midnight of that day must
    // still survive, so the time of day may not count.
    const TCleanupResult result = CleanUpByDay(*db, StandardCleanupTables(), cutOff + 0.75, Recording());
    ASSERT_TRUE(result.Ok) << qPrintable(result.Error);
    // From 27 to 30 March gives four steps. 28 March has no row and still gets its step, and the
    // short day of the change counts as one.
    EXPECT_EQ(steps_, QStringList({"1/4 2026-03-27", "2/4 2026-03-28", "3/4 2026-03-29", "4/4 2026-03-30"}));
    EXPECT_TRUE(failures_.isEmpty()) << qPrintable(failures_.join('\n'));
    for (const auto& [table, count] : DatedRowsOlderThan(db, cutOff).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
    // Together with the loop above this shows that the old rows went and the two newer ones
    // stayed.
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        EXPECT_EQ(count, kept.size()) << qPrintable(table);
    }
}

TEST_P(DayCleanupTest, WithoutOldMeasurementsOneStepStillClearsTheOtherTables) {
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    InsertDatedRows(db, {cutOff - 40, cutOff + 1});
    // The days are counted from the oldest measurement. With none left, the row 40 days back does
    // not lead to 40 steps, just to one for 31 May, the day before the cut-off.
    db->Execute("DELETE FROM MEASUREMENTS");

    const TCleanupResult result = CleanUpByDay(*db, StandardCleanupTables(), cutOff, Recording());
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(steps_, QStringList({"1/1 2026-05-31"}));
    for (const auto& [table, count] : DatedRowsOlderThan(db, cutOff).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
    // The loop above would also pass on an emptied table, so this makes sure that the row of 2
    // June is still there.
    EXPECT_EQ(DatedRowCounts(db)["COMMENTS"], 1);
}

TEST_P(DayCleanupTest, RowsOlderThanTheFirstDayOrStoredMeanwhileWithAnOldTimeGoToo) {
    // The other tables reach further back than the measurements, and a row with an old
    // time arrives while the clean-up runs.
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    InsertDatedRows(db, {cutOff - 10, cutOff - 2.5});
    // Leaves the measurement of 29 May, 12:00, as the oldest, hence three steps: 29, 30 and 31
    // May. The other tables keep their row of 22 May, before the first of these days.
    db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT<'%1'").arg(DateTimeToSqlText(cutOff - 5)));
    const TCleanupResult result = CleanUpWhileAnOldRowArrives(cutOff);
    ASSERT_TRUE(result.Ok) << qPrintable(result.Error);
    EXPECT_EQ(result.Steps, 3);
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
}

TEST_P(DayCleanupTest, ATableWithNothingOldWaitsForTheLastStepWhichStillClearsRowsStoredMeanwhile) {
    // Only the measurements are old when the clean-up starts; the other tables get an
    // old row while it runs.
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    // The measurements begin on 29 May, which gives the three steps, while the other tables start
    // with nothing but a row of 2 June.
    InsertMeasurements(db, cutOff - 3, 3 * 1440);
    InsertDatedRows(db, {cutOff + 1});
    const TCleanupResult result = CleanUpWhileAnOldRowArrives(cutOff);
    ASSERT_TRUE(result.Ok) << qPrintable(result.Error);
    EXPECT_EQ(result.Steps, 3);
    EXPECT_TRUE(failures_.isEmpty()) << qPrintable(failures_.join('\n'));
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        // The one row left is that of 2 June; the row of 1 May stored during step 2 is gone.
        EXPECT_EQ(count, 1) << qPrintable(table);
    }
}

TEST_P(DayCleanupTest, AFailingDeleteIsReportedAndTheOthersGoOn) {
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    InsertDatedRows(db, {cutOff - 2});
    QList<TCleanupTable> tables = StandardCleanupTables();
    // Placed second in the list, so that real tables come after the failing one and must still be
    // cleared.
    tables.insert(1, {"NOSUCHTABLE", "TIMEOFTHING", false, QString()});
    tables.append({"NOSUCHOPTIONALTABLE", "TIMEOFTHING", true, QString()});

    const TCleanupResult result = CleanUpByDay(*db, tables, cutOff, Recording());
    // Failed deletes do not make the run fail: Ok stays true and DeleteFailed is where they show.
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(result.Steps, 2);
    ASSERT_EQ(failures_.size(), 2);
    EXPECT_TRUE(failures_.first().startsWith("Failed to delete from NOSUCHTABLE")) << qPrintable(failures_.first());
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
}

TEST_P(DayCleanupTest, TheDataToolsListTakesDocumentAssetsAndStopsBetweenDays) {
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    InsertDatedRows(db, {cutOff - 3, cutOff - 2});
    for (const int displayMode : {1, 2}) {
        // The first arg fills each %1, so mode 1 gives asset 1 named 'a1'. Both assets are equally
        // old and differ in their display mode.
        db->Execute(QStringLiteral("INSERT INTO DIGITALASSETS (ASSETID, LOCID, ASSETNAME, TIMEOFASSET, DISPLAYMODE) "
                                   "VALUES (%1, 101, 'a%1', '%2', %1)")
                        .arg(displayMode)
                        .arg(DateTimeToSqlText(cutOff - 3)));
    }
    const QList<TCleanupTable> withoutHistory = DataToolsCleanupTables(false);
    EXPECT_EQ(withoutHistory.last().Table, "DIGITALASSETS");
    EXPECT_EQ(DataToolsCleanupTables(true).last().Table, "MESSENGERHISTORY");

    // A stop request ends the clean-up between two days: the first day is gone.
    TCleanupCallbacks callbacks = Recording();
    // False until the first step has been recorded, so 29 May is cleared and the measurement of 30
    // May is the one still counted below.
    callbacks.StopRequested = [this] { return !steps_.isEmpty(); };
    TCleanupResult result = CleanUpByDay(*db, withoutHistory, cutOff, callbacks);
    EXPECT_TRUE(result.Stopped);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(steps_.size(), 1);
    EXPECT_EQ(DatedRowCounts(db)["MEASUREMENTS"], 1);

    // A new run takes up what the stopped one left. Its callbacks have no StopRequested, so the
    // step already in steps_ does not stop it.
    result = CleanUpByDay(*db, withoutHistory, cutOff, Recording());
    ASSERT_TRUE(result.Ok) << qPrintable(result.Error);
    EXPECT_EQ(DatedRowCounts(db)["MEASUREMENTS"], 0);
    EXPECT_EQ(DatedRowCounts(db)["MESSENGERHISTORY"], 2);
    auto query = NewQuery(db, true);
    query->SetSQL("SELECT DISPLAYMODE FROM DIGITALASSETS");
    query->Open();
    ASSERT_FALSE(query->Eof());
    // The asset with display mode 1 stays although it is older than the cut-off.
    EXPECT_EQ(query->Fields(0)->AsInteger(), 1);
    FreeQuery(db, query);
}

// Ages use the longest length of a period: 3 months are 3 * 31 = 93 days and a year is 366. The
// cut-off drops the time of day first, so 15 June 16:48 less one week is 8 June 00:00.
TEST(CleanupCutOffTest, CountsWeeksMonthsAndYearsFromMidnight) {
    EXPECT_EQ(CleanupAgeDays(3, ptMonth), 93);
    EXPECT_EQ(CleanupAgeDays(2, ptWeek), 14);
    EXPECT_EQ(CleanupAgeDays(1, ptYear), 366);
    EXPECT_EQ(CleanupCutOff(EncodeDate(2026, 6, 15) + 0.7, 1, ptWeek), EncodeDate(2026, 6, 8));
}

QORV_INSTANTIATE_DATABASE_TEST(DayCleanupTest);

}  // namespace
}  // namespace qorv::testing
