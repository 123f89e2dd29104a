/*
 * Checks how a measured value travels into the history (MEASUREMENTS), the recent value
 * (RECENTVALUES) and the limits of linked setpoint tags. StoreTagValue reads the tag's settings,
 * applies its log flags and conversion and saves the result, while SaveMeasurement is called
 * directly where those settings do not matter. A TValueBatch open on the same connection groups
 * such calls until Commit, and one destroyed without Commit rolls them back. The rule behind most
 * tests is one history row per tag and time and one recent row per tag, also with several
 * connections or threads writing. Tag comments follow the same pattern in two tables of their own.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "datastore/values/measurement_store.h"
#include "datastore/values/measurement_writer.h"
#include "datastore/values/tag_comments.h"
#include "datastore/values/tag_value_store.h"
#include "datastore/values/value_batch.h"
#include "tests/datastore/store_fixture.h"

namespace {

using qorv::testing::SameTime;
using qorv::testing::Scalar;
using qorv::testing::StoreTest;
using qorv::testing::TTagRow;

class MeasurementStoreTest : public StoreTest {};

TEST_P(MeasurementStoreTest, SameTagAndTimeTwiceKeepsOneRowWithTheSecondValue) {
    AddTag({.TagId = 1});
    // Tag id 0 is refused with false, and nothing reaches the table.
    EXPECT_FALSE(SaveMeasurement(db, 0, At(10, 0), 1, 0, 1, 0, 0, false, 0));
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS")).toInt(), 0);

    ASSERT_TRUE(StoreTagValue(db, 1, At(10, 0), 1.5, false, 1)) << qPrintable(db->LastError);
    ASSERT_TRUE(StoreTagValue(db, 1, At(10, 0), 2.5, false, 1)) << qPrintable(db->LastError);

    const auto history = History(1);
    // The second value replaces the first at the same tag and time, so a repeated or corrected
    // reading does not add a row.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(SameTime(history[0].Time, At(10, 0)));
    EXPECT_EQ(history[0].Value, 2.5);
    const auto recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].Value, 2.5);
}

// Two connections on two threads store the same tags and times at the same moment;
// each tag and time must end as one row, whether stored value by value or in batches.
TEST_P(MeasurementStoreTest, TwoWritersOfTheSameTagAndTimeLeaveOneRow) {
    // 150 times, stored in 15 groups of ten, so that both writers often meet on the same rows.
    constexpr int kTimes = 150;
    AddTag({.TagId = 1});
    for (const bool inBatches : {false, true}) {
        SCOPED_TRACE(inBatches ? "batches" : "single values");
        // The single values cover 150 seconds from 8:00 and the batches start at 12:00, so the row
        // count from base onwards does not include the earlier pass.
        const TDateTime base = At(inBatches ? 12 : 8, 0);
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        auto writer = [&](double value) {
            // Each thread has its own connection, so the two meet in the database and not in
            // shared client state.
            const auto connection = testDatabase->Connect();
            ++ready;
            // Both threads wait here until the other one is connected. Otherwise the first could
            // finish before the second starts, and nothing would collide.
            while (ready < 2) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kTimes; i += 10) {
                // Lives for one group of ten, so each group is a transaction of its own. In the
                // single value pass it stays empty and each value is saved by itself.
                std::optional<TValueBatch> batch;
                if (inBatches) {
                    batch.emplace(connection.get());
                }
                for (int k = i; k < i + 10; ++k) {
                    if (!StoreTagValue(connection.get(), 1, base + k / 86400.0, value, false, 1)) {
                        ++failures;
                    }
                }
                if (batch && !batch->Commit()) {
                    ++failures;
                }
            }
        };
        std::thread first(writer, 1.0);
        std::thread second(writer, 2.0);
        first.join();
        second.join();
        // Losing the race for a row must not appear as a failed store: each writer succeeds with
        // all its values.
        EXPECT_EQ(failures, 0);
        const int rows =
            Scalar(db, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TIMEOFMEASUREMENT>='%1'")
                           .arg(DateTimeToSqlText(base)))
                .toInt();
        // 150 rows, not 300. Which writer's value remains depends on timing and is not checked.
        EXPECT_EQ(rows, kTimes);
    }
}

TEST_P(MeasurementStoreTest, AnOlderValueLeavesTheRecentValueAndTheSetpointsAlone) {
    AddTag({.TagId = 1});
    // Tag 2 takes the value as its MINRANGE (type 4), tag 3 as its TARGET (type 2).
    AddTag({.TagId = 2, .MinRange = 0, .LoLoLim = 10, .LoLim = 20, .Target = 50});
    // The value 7 stored below fits the limits of both tags: it is under LOLOLIM 10 of tag 2 and
    // above LOLIM 0 of tag 3.
    AddTag({.TagId = 3, .MinRange = 0, .LoLoLim = 0, .LoLim = 0, .Target = 50});
    db->Execute(
        QStringLiteral("INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID, SETPOINTTYPE) VALUES (1, 2, 4)"));
    db->Execute(
        QStringLiteral("INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID, SETPOINTTYPE) VALUES (1, 3, 2)"));
    // A column name cannot be bound as an SQL parameter, so it is put into the text.
    const auto limit = [this](int tagId, const char* column) {
        return Scalar(
                   db,
                   QStringLiteral("SELECT %1 FROM TAGS WHERE TAGID=%2").arg(QLatin1String(column)).arg(tagId))
            .toDouble();
    };

    ASSERT_TRUE(StoreTagValue(db, 1, At(10, 0), 7, false, 1)) << qPrintable(db->LastError);
    EXPECT_EQ(limit(2, "MINRANGE"), 7);
    EXPECT_EQ(limit(3, "TARGET"), 7);

    // 9:00 is older than the recent 10:00. The value 3 joins the history, but neither the recent
    // row nor the limits taken from the value 7 may go back to it.
    ASSERT_TRUE(StoreTagValue(db, 1, At(9, 0), 3, false, 1)) << qPrintable(db->LastError);
    EXPECT_EQ(History(1).size(), 2u);
    const auto recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_TRUE(SameTime(recent[0].Time, At(10, 0)));
    EXPECT_EQ(recent[0].Value, 7);
    EXPECT_EQ(limit(2, "MINRANGE"), 7);
    EXPECT_EQ(limit(3, "TARGET"), 7);
}

TEST_P(MeasurementStoreTest, ARecentValueInTheFutureIsReplacedByAnyValue) {
    AddTag({.TagId = 1});
    const TDateTime now = Now();
    // TDateTime counts days, so this recent value lies a day ahead and the one stored next lies a
    // day back. If only newer times could replace it, one reading with a wrong clock would hold
    // the recent value until tomorrow.
    InsertRecent(1, now + 1, 99);
    ASSERT_TRUE(StoreTagValue(db, 1, now - 1, 5, false, 1)) << qPrintable(db->LastError);
    const auto recent = Recent(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].Value, 5);
}

// Flag 4 skips a value outside the range or NaN, flag 2 clips it, and 6 sets both. With flag 2,
// 150 is clipped to 100 and then doubled to 200; without flags it is doubled to 300. Clipping
// after the factor would give 100 instead. Under flag 2, NaN ends at the lower limit 0.
TEST_P(MeasurementStoreTest, LogFlagsSkipClipOrKeepOnlyTheRecentValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        int logFlags;
        double value;
        bool stored;
        double storedValue;  // after the factor 2
    } cases[] = {
        {6, 150, false, 0},                                           // skip wins over clip
        {4, nan, false, 0}, {4, 50, true, 100}, {2, 150, true, 200},  // clipped before conversion
        {2, -5, true, 0},   {2, nan, true, 0},  {0, 150, true, 300},
    };
    int tagId = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "LOGFLAGS " << c.logFlags << " value " << c.value);
        // A fresh tag for each case, so no rows of an earlier case can be counted.
        AddTag({.TagId = ++tagId, .MinRange = 0, .MaxRange = 100, .Factor = 2, .LogFlags = c.logFlags});
        // A skipped value is a success as well: the call returns true although no row was written.
        EXPECT_TRUE(StoreTagValue(db, tagId, At(10, 0), c.value, false, 1)) << qPrintable(db->LastError);
        const auto history = History(tagId);
        ASSERT_EQ(history.size(), c.stored ? 1u : 0u);
        ASSERT_EQ(Recent(tagId).size(), c.stored ? 1u : 0u);
        if (c.stored) {
            EXPECT_EQ(history[0].Value, c.storedValue);
        }
    }

    // Recent only: no history row and no purge, but the recent value.
    AddTag({.TagId = 20, .LogFlags = 1, .MaxAge = 1});
    // This row is 30 days old and the tag's MaxAge is one day. A count of 1 after the store shows
    // both that the row was not purged and that no new one was added.
    InsertHistory(20, Now() - 30, 1);
    ASSERT_TRUE(StoreTagValue(db, 20, Now(), 4, false, 1)) << qPrintable(db->LastError);
    EXPECT_EQ(History(20).size(), 1u);
    ASSERT_EQ(Recent(20).size(), 1u);
    EXPECT_EQ(Recent(20)[0].Value, 4);
}

TEST_P(MeasurementStoreTest, HistoryIsPurgedAtMostOncePerClockHour) {
    TDateTime now = EncodeDate(2024, 3, 1) + EncodeTime(10, 5, 0);
    // The clock reads now by reference, so each change of now below moves the time the database
    // code sees.
    db->SetClock([&now] { return now; });
    // In minutes, a MaxAge of 0.04 day is 57.6 and one of 0.03 day is 43.2. The inserted rows are
    // 72 and 14.4 minutes old, so the older one exceeds both ages, yet it goes for tag 1 alone.
    AddTag({.TagId = 1, .MaxAge = 0.04});
    AddTag({.TagId = 2, .MaxAge = 0.03});
    for (const int tagId : {1, 2}) {
        InsertHistory(tagId, now - 0.05, 1);
        InsertHistory(tagId, now - 0.01, 2);
    }

    ASSERT_TRUE(StoreTagValue(db, 1, now, 3, false, 1)) << qPrintable(db->LastError);
    ASSERT_TRUE(StoreTagValue(db, 2, now, 3, false, 1)) << qPrintable(db->LastError);
    EXPECT_EQ(History(1).size(), 2u);  // the row older than 0.04 day is gone
    EXPECT_EQ(History(2).size(), 3u);  // 0.03 day never purges

    // Within the same hour an old row stays; in the next hour it goes.
    InsertHistory(1, now - 0.06, 4);
    // It is now 10:35, in the hour that already had its purge. The values 2, 3, 4 and 5 all
    // remain, although the row with 4 is far older than 57.6 minutes.
    now += 0.5 / 24;
    ASSERT_TRUE(StoreTagValue(db, 1, now, 5, false, 1));
    EXPECT_EQ(History(1).size(), 4u);
    // 11:05 is a new clock hour, so the purge runs again and removes what is older than about
    // 10:07. The values 2, 3 and 4 go, leaving 5 from 10:35 and the new 6.
    now += 0.5 / 24;
    ASSERT_TRUE(StoreTagValue(db, 1, now, 6, false, 1));
    EXPECT_EQ(History(1).size(), 2u);
}

TEST_P(MeasurementStoreTest, ElevenFailuresCloseTheConnectionAndASuccessResetsTheCount) {
    AddTag({.TagId = 1});
    // Tag 999 has no row in TAGS, so each store fails, and the message names the tag.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(StoreTagValue(db, 999, At(10, 0), 1, false, 1));
    }
    EXPECT_EQ(db->SaveFailures, 10);
    // One pause for each failed store.
    EXPECT_EQ(pauses, 10);
    EXPECT_TRUE(db->LastError.contains(QStringLiteral("999")));
    EXPECT_TRUE(db->Connected());

    // A success sets the count back to 0. The ten failures after it bring the total to twenty, yet
    // the connection stays open, because failures in a row are what counts.
    ASSERT_TRUE(StoreTagValue(db, 1, At(10, 0), 1, false, 1)) << qPrintable(db->LastError);
    EXPECT_EQ(db->SaveFailures, 0);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(StoreTagValue(db, 999, At(10, 0), 1, false, 1));
    }
    EXPECT_TRUE(db->Connected());
    // The eleventh failure in a row closes the connection.
    EXPECT_FALSE(StoreTagValue(db, 999, At(10, 0), 1, false, 1));
    EXPECT_FALSE(db->Connected());

    // The next use opens it again and stores.
    ASSERT_TRUE(db->OpenDatabase()) << qPrintable(db->LastError);
    EXPECT_TRUE(StoreTagValue(db, 1, At(11, 0), 2, false, 1)) << qPrintable(db->LastError);
    EXPECT_EQ(History(1).size(), 2u);
}

TEST_P(MeasurementStoreTest, ACalculationDisabledTagStoresNothingAndSucceeds) {
    AddTag({.TagId = 1, .CalcDisabled = 1});
    // A disabled tag is a setting and not an error, so the call reports success while neither
    // table gets a row.
    EXPECT_TRUE(StoreTagValue(db, 1, At(10, 0), 1, false, 1));
    EXPECT_TRUE(History(1).empty());
    EXPECT_TRUE(Recent(1).empty());
}

TEST_P(MeasurementStoreTest, AFailingConversionScriptStoresNothing) {
    // The script lacks the operand after the plus sign, so it cannot be parsed.
    db->Execute(
        QStringLiteral("INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVMODE, CNVSCRIPT) VALUES (7, 1, "
                       "'return dDeviceValue +;')"));
    // The 7 selects the conversion table. SaveMeasurement gets its settings as arguments, so no
    // tag has to be added first. Storing the unconverted value after a script error would put a
    // wrong number into the history, so the whole save fails.
    EXPECT_FALSE(SaveMeasurement(db, 1, At(10, 0), 1, 0, 1, 0, 7, false, 0));
    EXPECT_TRUE(db->LastError.contains(QStringLiteral("SyntaxError"))) << qPrintable(db->LastError);
    EXPECT_TRUE(History(1).empty());
    EXPECT_TRUE(Recent(1).empty());
}

// On SQLite each value is written when stored; on PostgreSQL the batch writes its rows
// at Commit. Either way a committed batch holds every value, a rolled back one none.
TEST_P(MeasurementStoreTest, ABatchStoresAllItsValuesAtCommitOrNoneAtRollback) {
    AddTag({.TagId = 1});
    {
        TValueBatch batch(db);
        ASSERT_TRUE(batch.Active()) << qPrintable(db->LastError);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(StoreTagValue(db, 1, At(10, i), i, false, 1)) << qPrintable(db->LastError);
        }
        // Same time as the last value of the loop. The batch must replace its own earlier value
        // even where that row has not been written yet, hence five rows and not six.
        ASSERT_TRUE(StoreTagValue(db, 1, At(10, 4), 40, false, 1));
        ASSERT_TRUE(batch.Commit()) << qPrintable(db->LastError);
    }
    const auto history = History(1);
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history[4].Value, 40);
    ASSERT_EQ(Recent(1).size(), 1u);
    EXPECT_TRUE(SameTime(Recent(1)[0].Time, At(10, 4)));

    {
        // Leaving the block without Commit destroys the batch, which rolls it back.
        TValueBatch batch(db);
        ASSERT_TRUE(StoreTagValue(db, 1, At(11, 0), 100, false, 1));
    }
    EXPECT_EQ(History(1).size(), 5u);
    EXPECT_EQ(Recent(1)[0].Value, 40);
    // The recent time of the rolled back value is forgotten: an earlier value is newer
    // than what the table holds and becomes the recent value.
    ASSERT_TRUE(StoreTagValue(db, 1, At(10, 30), 50, false, 1));
    EXPECT_EQ(Recent(1)[0].Value, 50);

    // An inner batch rolled back drops its own values only.
    {
        TValueBatch outer(db);
        ASSERT_TRUE(StoreTagValue(db, 1, At(11, 10), 60, false, 1));
        {
            // Not committed, so the value 70 is lost at the end of this block while the outer
            // batch carries on and keeps 60.
            TValueBatch inner(db);
            ASSERT_TRUE(StoreTagValue(db, 1, At(11, 20), 70, false, 1));
        }
        ASSERT_TRUE(outer.Commit()) << qPrintable(db->LastError);
    }
    const auto after = History(1);
    // Five rows from the first batch, then 50 at 10:30 and 60 at 11:10.
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after.back().Value, 60);
}

// Inside a batch a value newer than all rows of its tag is inserted without a look-up;
// rows written meanwhile by another connection or by other code on this one must still
// be found.
TEST_P(MeasurementStoreTest, BatchesFindRowsThatOthersWrote) {
    AddTag({.TagId = 1});
    // A failed ASSERT leaves this lambda and not the test. The batch is then destroyed without
    // Commit, and the test goes on to its later checks.
    const auto storeInBatch = [this](const std::vector<std::pair<TDateTime, double>>& values) {
        TValueBatch batch(db);
        for (const auto& [time, value] : values) {
            ASSERT_TRUE(StoreTagValue(db, 1, time, value, false, 1)) << qPrintable(db->LastError);
        }
        ASSERT_TRUE(batch.Commit()) << qPrintable(db->LastError);
    };
    // After this batch the connection takes 10:01 as the tag's newest time. Each step below puts a
    // row beyond the newest time it knows, without telling it.
    storeInBatch({{At(10, 0), 1}, {At(10, 1), 2}});

    const auto other = testDatabase->Connect();
    ASSERT_TRUE(StoreTagValue(other.get(), 1, At(10, 10), 3, false, 1)) << qPrintable(other->LastError);
    // 10:10 looks new to this connection, but the other one has already stored 3 there. That row
    // must be found and changed to 4.
    storeInBatch({{At(10, 10), 4}, {At(10, 11), 5}});

    {
        TValueBatch batch(db);
        // Written directly into the table while the batch is open, so the batch has not seen this
        // row pass through StoreTagValue.
        InsertHistory(1, At(10, 20), 6);
        ASSERT_TRUE(StoreTagValue(db, 1, At(10, 20), 7, false, 1)) << qPrintable(db->LastError);
        ASSERT_TRUE(batch.Commit()) << qPrintable(db->LastError);
    }
    {
        // The same as with 10:10, but this time the other connection writes its row through a
        // batch.
        TValueBatch otherBatch(other.get());
        ASSERT_TRUE(StoreTagValue(other.get(), 1, At(10, 30), 8, false, 1));
        ASSERT_TRUE(otherBatch.Commit());
    }
    storeInBatch({{At(10, 30), 9}});

    const auto history = History(1);
    const std::vector<std::pair<TDateTime, double>> expected = {
        {At(10, 0), 1}, {At(10, 1), 2}, {At(10, 10), 4}, {At(10, 11), 5}, {At(10, 20), 7}, {At(10, 30), 9}};
    // Nine writes went to six different times. A row that was not found would show up as an extra
    // one, or as a failed commit.
    ASSERT_EQ(history.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(SameTime(history[i].Time, expected[i].first)) << i;
        EXPECT_EQ(history[i].Value, expected[i].second) << i;
    }
}

TEST(SqlDateTimeTextTest, MatchesTheStoredForm) {
    // These sit at the edges: the first and last days accepted, a single millisecond, and times so
    // close to midnight that rounding can carry into the next day. A faster formatter that
    // differed here would write texts that no longer match rows already stored.
    for (const TDateTime time : {0.0, 45000.5, 45351.999999994, 45351.9999999999, -693593.0, 2958465.9999,
                                 45351.0 + 1.0 / 86400000, 45350.123456789}) {
        EXPECT_EQ(SqlDateTimeText(time), DateTimeToSqlText(time)) << time;
    }
    // Steps of about 19 minutes 44 seconds, so the time of day and the fraction of a second keep
    // changing. ASSERT stops at the first difference instead of reporting up to 100,000 of them.
    for (int i = 0; i < 100000; ++i) {
        const TDateTime time = 40000 + i * 0.0137;
        ASSERT_EQ(SqlDateTimeText(time), DateTimeToSqlText(time)) << time;
    }
}

TEST(SqlDateTimeTextTest, ATimeWithoutAStoredFormIsRefused) {
    // The last two lie one day beyond the range accepted above. The huge and non-finite ones must
    // be refused before any conversion to an integer, which C++ leaves undefined for a double that
    // does not fit.
    for (const TDateTime time : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2958466.0, -693594.0}) {
        EXPECT_THROW(SqlDateTimeText(time), EDatabaseError) << time;
    }
}

TEST_P(MeasurementStoreTest, AValueAtATimeWithoutAStoredFormIsNotStored) {
    AddTag({.TagId = 1});
    for (const TDateTime time : {std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        // The exception from the formatter does not reach the caller, who gets false like for any
        // other failed store.
        EXPECT_FALSE(StoreTagValue(db, 1, time, 1, false, 1)) << time;
    }
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS")).toInt(), 0);
}

TEST_P(MeasurementStoreTest, ABatchTheDatabaseRefusesStoresNothing) {
    AddTag({.TagId = 1});
    db->Execute(QStringLiteral("DROP TABLE MEASUREMENTS"));
    // Opening the batch still works, since it does not need the missing table.
    TValueBatch batch(db);
    const bool stored = StoreTagValue(db, 1, At(10, 0), 1, false, 1);
    if (IsPostgreSQL()) {
        // The rows wait for the commit, which fails and rolls everything back.
        EXPECT_TRUE(stored);
        EXPECT_FALSE(batch.Commit());
        EXPECT_TRUE(db->LastError.contains(QStringLiteral("Failed to save record!")))
            << qPrintable(db->LastError);
    } else {
        EXPECT_FALSE(stored);
        // The value had already failed when it was stored, so the batch has nothing left to write
        // and its commit goes through.
        EXPECT_TRUE(batch.Commit());
    }
    // One failure means one pause, whether it came from the store or from the commit.
    EXPECT_EQ(pauses, 1);
    // RECENTVALUES still exists, so an empty result shows that the recent value was not written
    // without its history row.
    EXPECT_TRUE(Recent(1).empty());
}

// On PostgreSQL a batch's statements are prepared once per connection: a batch refused
// while they were being prepared, and a reopened connection, must not leave later
// batches failing.
TEST_P(MeasurementStoreTest, BatchesStoreAfterARefusedBatchAndAfterAReopen) {
    AddTag({.TagId = 1});
    const auto storeInBatch = [this](TDateTime time, double value) {
        TValueBatch batch(db);
        // The refusal can come from either call: from the store on SQLite, from Commit on
        // PostgreSQL. The batch ends on return, so nothing stays open for the next one.
        return StoreTagValue(db, 1, time, value, false, 1) && batch.Commit();
    };
    // Renamed and not dropped, so that the same table can come back and later batches can succeed.
    db->Execute(QStringLiteral("ALTER TABLE MEASUREMENTS RENAME TO MEASUREMENTS_AWAY"));
    EXPECT_FALSE(storeInBatch(At(10, 0), 1));
    db->Execute(QStringLiteral("ALTER TABLE MEASUREMENTS_AWAY RENAME TO MEASUREMENTS"));
    EXPECT_TRUE(storeInBatch(At(10, 1), 2)) << qPrintable(db->LastError);
    EXPECT_TRUE(storeInBatch(At(10, 2), 3)) << qPrintable(db->LastError);
    // PostgreSQL drops prepared statements together with the session. After reopening, the
    // connection must prepare them again and not trust what it remembers.
    db->Close();
    ASSERT_TRUE(db->OpenDatabase()) << qPrintable(db->LastError);
    EXPECT_TRUE(storeInBatch(At(10, 3), 4)) << qPrintable(db->LastError);
    const auto history = History(1);
    // The refused value 1 of 10:00 is missing, so the history starts with 2.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].Value, 2);
    EXPECT_EQ(history[2].Value, 4);
}

TEST_P(MeasurementStoreTest, CommentsAreCutAndTheRecentCommentKeepsTextAndTimeTogether) {
    // Reads either comment table in time order. The rows are copied out before the query is freed.
    const auto comments = [this](const QString& table) {
        TADOQuery* query = NewQuery(db, true);
        query->SetSQL(QStringLiteral("SELECT * FROM %1 WHERE TAGID=1 ORDER BY TIMEOFCOMMENT").arg(table));
        query->Open();
        std::vector<std::pair<TDateTime, QString>> rows;
        for (; !query->Eof(); query->Next()) {
            rows.emplace_back(query->FieldByName(QStringLiteral("TIMEOFCOMMENT"))->AsDateTime(),
                              query->FieldByName(QStringLiteral("COMMENT"))->AsString());
        }
        FreeQuery(db, query);
        return rows;
    };
    // A missing tag or an empty text counts as nothing to do and returns true, unlike
    // SaveMeasurement, which returns false for tag 0.
    EXPECT_TRUE(SaveTagComment(db, 0, At(10, 0), QStringLiteral("x"), false));
    EXPECT_TRUE(SaveTagComment(db, 1, At(10, 0), QString(), false));
    EXPECT_TRUE(comments(QStringLiteral("TAGCOMMENTS")).empty());

    ASSERT_TRUE(SaveTagComment(db, 1, At(10, 0), QString(300, QLatin1Char('a')), false))
        << qPrintable(db->LastError);
    ASSERT_TRUE(SaveTagComment(db, 1, At(11, 0), QStringLiteral("second"), false))
        << qPrintable(db->LastError);
    // Same tag and time as the comment before, so this one replaces its text.
    ASSERT_TRUE(SaveTagComment(db, 1, At(11, 0), QStringLiteral("second, edited"), false));
    // The last argument leaves the history alone, so the 12:00 comment appears in RECENTCOMMENTS
    // and not in TAGCOMMENTS.
    ASSERT_TRUE(SaveTagComment(db, 1, At(12, 0), QStringLiteral("recent only"), true));

    const auto history = comments(QStringLiteral("TAGCOMMENTS"));
    ASSERT_EQ(history.size(), 2u);
    // Cut from 300 characters to 254.
    EXPECT_EQ(history[0].second, QString(254, QLatin1Char('a')));
    EXPECT_EQ(history[1].second, QStringLiteral("second, edited"));
    const auto recent = comments(QStringLiteral("RECENTCOMMENTS"));
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].second, QStringLiteral("recent only"));
    // Text and time must both come from the 12:00 save; a new text beside an old time would be a
    // mixture of two comments.
    EXPECT_TRUE(SameTime(recent[0].first, At(12, 0)));
}

TEST_P(MeasurementStoreTest, TwoProgramsSavingACommentAtOnceLeaveOneRowEach) {
    ASSERT_TRUE(db->BeginTrans());
    // Stays uncommitted, so the other connection cannot see this comment but has to wait for it.
    ASSERT_TRUE(SaveTagComment(db, 1, At(10, 0), QStringLiteral("first"), false)) << qPrintable(db->LastError);
    bool saved = false;
    std::thread other([&] {
        const auto connection = testDatabase->Connect();
        saved = SaveTagComment(connection.get(), 1, At(10, 0), QStringLiteral("second"), false);
    });
    // The commit must come after the other connection has started to wait. Its save then finds the
    // row just committed and has to update it, not add a second one or fail.
    qorv::testing::WaitForBlockedConnection(*testDatabase);
    ASSERT_TRUE(db->CommitTrans());
    other.join();
    EXPECT_TRUE(saved);
    for (const char* table : {"TAGCOMMENTS", "RECENTCOMMENTS"}) {
        EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE TAGID=1").arg(QLatin1String(table)))
                      .toInt(),
                  1)
            << table;
    }
}

// This connection knows the tag's recent value of 10:00; another program has stored
// one of 11:00 since. A value of 10:30 goes into the history but leaves the newer
// recent value and the limits it set alone, stored singly or in a batch.
TEST_P(MeasurementStoreTest, AStaleRecentTimeDoesNotOverwriteANewerRecentValue) {
    AddTag({.TagId = 1});
    AddTag({.TagId = 2});
    db->Execute(
        QStringLiteral("INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID, SETPOINTTYPE) VALUES (1, 2, 2)"));
    const auto other = testDatabase->Connect();
    for (const bool inBatch : {false, true}) {
        SCOPED_TRACE(inBatch ? "batch" : "single value");
        // The second pass plays a day later, so its 10:00 value is newer than the 11:00 one left
        // by the first pass.
        const TDateTime day = inBatch ? 1 : 0;
        ASSERT_TRUE(StoreTagValue(db, 1, At(10, 0) + day, 10, false, 1)) << qPrintable(db->LastError);
        // Goes through the other connection, so db still believes 10:00 to be the newest time.
        // This value also sets TARGET of tag 2 to 11.
        ASSERT_TRUE(StoreTagValue(other.get(), 1, At(11, 0) + day, 11, false, 1)) << qPrintable(other->LastError);
        {
            std::optional<TValueBatch> batch;
            if (inBatch) {
                batch.emplace(db);
            }
            ASSERT_TRUE(StoreTagValue(db, 1, At(10, 30) + day, 10.5, false, 1)) << qPrintable(db->LastError);
            if (batch) {
                ASSERT_TRUE(batch->Commit()) << qPrintable(db->LastError);
            }
        }
        const auto recent = Recent(1);
        ASSERT_EQ(recent.size(), 1u);
        EXPECT_TRUE(SameTime(recent[0].Time, At(11, 0) + day));
        EXPECT_EQ(recent[0].Value, 11);
        // Each pass adds rows at 10:00, 10:30 and 11:00: three after the first, six after the
        // second.
        EXPECT_EQ(History(1).size(), inBatch ? 6u : 3u);
        if (!inBatch) {
            // The 10:30 value would have set TARGET to 10.5 if the stale time had been trusted.
            EXPECT_EQ(Scalar(db, QStringLiteral("SELECT TARGET FROM TAGS WHERE TAGID=2")).toDouble(), 11);
        }
    }
}

// Not a number is a sensor error: skipped where LOGFLAGS say so, otherwise stored as no
// value on both databases and read as no value, never as 0.
TEST_P(MeasurementStoreTest, NotANumberIsStoredAsNoValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AddTag({.TagId = 1});
    AddTag({.TagId = 2, .LogFlags = 4});
    ASSERT_TRUE(StoreTagValue(db, 1, At(10, 0), nan, false, 1)) << qPrintable(db->LastError);
    // Flag 4 makes this a skipped value: the call succeeds and tag 2 stays without a row.
    ASSERT_TRUE(StoreTagValue(db, 2, At(10, 0), nan, false, 1)) << qPrintable(db->LastError);
    {
        TValueBatch batch(db);
        ASSERT_TRUE(StoreTagValue(db, 1, At(11, 0), nan, false, 1)) << qPrintable(db->LastError);
        ASSERT_TRUE(batch.Commit()) << qPrintable(db->LastError);
    }
    // Two history rows are expected, one stored singly at 10:00 and one by the batch at 11:00,
    // against a single recent row.
    for (const char* table : {"MEASUREMENTS", "RECENTVALUES"}) {
        EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE TAGID=1 AND MEASUREDVALUE IS NULL")
                                 .arg(QLatin1String(table)))
                      .toInt(),
                  QLatin1String(table) == QLatin1String("MEASUREMENTS") ? 2 : 1)
            << table;
    }
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=2")).toInt(), 0);
    TADOQuery* query = NewQuery(db, true);
    query->SetSQL(QStringLiteral("SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=1"));
    query->Open();
    // Looks at the null state itself, since a numeric read could not tell a missing value from a
    // real 0.
    EXPECT_TRUE(query->Fields(0)->IsNull());
    FreeQuery(db, query);
}

// A default PostgreSQL server has room for about 6,400 locks in all; one lock per row or
// per tag and time would exhaust it.
TEST_P(MeasurementStoreTest, LargeAndConcurrentBatchesStore) {
    constexpr int kTags = 200;
    for (int tagId = 1; tagId <= kTags; ++tagId) {
        AddTag({.TagId = tagId});
    }
    // The tag changes with each point and the time moves on a minute after all 200 tags: point 0
    // is tag 1 at start, point 199 is tag 200, and point 200 is tag 1 a minute later. No tag and
    // time repeats within a batch.
    const auto storeBatch = [this](TVardelDatabase* connection, int points, TDateTime start, int& failures) {
        TValueBatch batch(connection);
        for (int i = 0; i < points; ++i) {
            if (!StoreTagValue(connection, 1 + i % kTags, start + (i / kTags) / 1440.0, i, false, 1)) {
                ++failures;
            }
        }
        if (!batch.Commit()) {
            ++failures;
        }
    };
    int failures = 0;
    // 20,000 values in one transaction, 100 minutes for each of the 200 tags.
    storeBatch(db, 20000, At(0, 0), failures);
    EXPECT_EQ(failures, 0) << qPrintable(db->LastError);

    std::atomic<int> concurrentFailures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        // w is captured by value, because the loop changes it while the threads run. The rest may
        // be captured by reference, as the threads are joined before those variables go away.
        writers.emplace_back([&, w] {
            const auto connection = testDatabase->Connect();
            int own = 0;
            // Each writer fills a day of its own, so the batches share tags but no history rows.
            // Failures are counted in a local and added once to the atomic total.
            storeBatch(connection.get(), 10000, At(0, 0) + 1 + w, own);
            concurrentFailures += own;
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(concurrentFailures, 0);
    // 20,000 from the first batch and 10,000 from each of the three writers.
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS")).toInt(), 50000);
}

// Runs the TEST_P bodies for the databases the macro provides. The SqlDateTimeTextTest cases are
// plain tests and need no database.
QORV_INSTANTIATE_DATABASE_TEST(MeasurementStoreTest);

}  // namespace
