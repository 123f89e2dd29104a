#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "datastore/maintenance/day_cleanup.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/dialect.h"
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
        zone_.emplace();
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckDatabase(db)) << qPrintable(db->LastError);
    }
    void TearDown() override {
        DatabaseTest::TearDown();
        zone_.reset();
    }

    TCleanupCallbacks Recording() {
        TCleanupCallbacks callbacks;
        callbacks.Step = [this](int step, int steps, TDateTime day) {
            steps_ << QStringLiteral("%1/%2 %3").arg(step).arg(steps).arg(FormatDateTime("yyyy-mm-dd", day));
        };
        callbacks.DeleteFailed = [this](const QString& text) { failures_ << text; };
        return callbacks;
    }

    QStringList steps_;
    QStringList failures_;

private:
    std::optional<TSummerTimeZone> zone_;
};

TEST_P(DayCleanupTest, StepsDayByDayUntilNothingOlderThanTheCutOffRemains) {
    // Days around the spring change (29 March) and the autumn one (25 October).
    const TDateTime cutOff = EncodeDate(2026, 3, 31);
    const QList<TDateTime> old = {EncodeDate(2026, 3, 27) + EncodeTime(23, 30, 0), EncodeDate(2026, 3, 29) + EncodeTime(2, 30, 0),
                                  EncodeDate(2026, 3, 30) + EncodeTime(23, 59, 59)};
    const QList<TDateTime> kept = {cutOff, EncodeDate(2026, 10, 25) + EncodeTime(2, 30, 0)};
    InsertDatedRows(db, old + kept);

    const TCleanupResult result = CleanUpByDay(*db, StandardCleanupTables(), cutOff + 0.75, Recording());
    ASSERT_TRUE(result.Ok) << qPrintable(result.Error);
    EXPECT_EQ(steps_, QStringList({"1/4 2026-03-27", "2/4 2026-03-28", "3/4 2026-03-29", "4/4 2026-03-30"}));
    EXPECT_TRUE(failures_.isEmpty()) << qPrintable(failures_.join('\n'));
    for (const auto& [table, count] : DatedRowsOlderThan(db, cutOff).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        EXPECT_EQ(count, kept.size()) << qPrintable(table);
    }
}

TEST_P(DayCleanupTest, WithoutOldMeasurementsOneStepStillClearsTheOtherTables) {
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    InsertDatedRows(db, {cutOff - 40, cutOff + 1});
    db->Execute("DELETE FROM MEASUREMENTS");

    const TCleanupResult result = CleanUpByDay(*db, StandardCleanupTables(), cutOff, Recording());
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(steps_, QStringList({"1/1 2026-05-31"}));
    for (const auto& [table, count] : DatedRowsOlderThan(db, cutOff).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
    EXPECT_EQ(DatedRowCounts(db)["COMMENTS"], 1);
}

TEST_P(DayCleanupTest, RowsOlderThanTheFirstDayOrStoredMeanwhileWithAnOldTimeGoToo) {
    // The other tables reach further back than the measurements, and a row with an old
    // time arrives while the clean-up runs.
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    InsertDatedRows(db, {cutOff - 10, cutOff - 2.5});
    db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT<'%1'").arg(DateTimeToSqlText(cutOff - 5)));
    TCleanupCallbacks callbacks = Recording();
    callbacks.Step = [this](int step, int, TDateTime) {
        if (step == 2) {
            InsertDatedRows(db, {EncodeDate(2026, 5, 1)});
        }
    };

    const TCleanupResult result = CleanUpByDay(*db, StandardCleanupTables(), cutOff, callbacks);
    ASSERT_TRUE(result.Ok) << qPrintable(result.Error);
    EXPECT_EQ(result.Steps, 3);
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
}

TEST_P(DayCleanupTest, AFailingDeleteIsReportedAndTheOthersGoOn) {
    const TDateTime cutOff = EncodeDate(2026, 6, 1);
    InsertDatedRows(db, {cutOff - 2});
    QList<TCleanupTable> tables = StandardCleanupTables();
    tables.insert(1, {"NOSUCHTABLE", "TIMEOFTHING", false});
    tables.append({"NOSUCHOPTIONALTABLE", "TIMEOFTHING", true});

    const TCleanupResult result = CleanUpByDay(*db, tables, cutOff, Recording());
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(result.Steps, 2);
    ASSERT_EQ(failures_.size(), 2);
    EXPECT_TRUE(failures_.first().startsWith("Failed to delete from NOSUCHTABLE")) << qPrintable(failures_.first());
    for (const auto& [table, count] : DatedRowCounts(db).asKeyValueRange()) {
        EXPECT_EQ(count, 0) << qPrintable(table);
    }
}

QORV_INSTANTIATE_DATABASE_TEST(DayCleanupTest);

}  // namespace
}  // namespace qorv::testing
