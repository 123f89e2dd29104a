#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "datastore/values/tag_value_store.h"
#include "tests/datastore/store_fixture.h"
#include "tests/support/summer_time_zone.h"

namespace {

using qorv::testing::SameTime;
using qorv::testing::StoreTest;
using qorv::testing::TStoredValue;

// Runs the test in a zone with summer time: 2026-03-29 02:00-03:00 does not exist
// there, and 2026-10-25 02:00-03:00 occurs twice.
class SummerTimeStoreTest : public StoreTest {
protected:
    void SetUp() override {
        zone_.emplace();
        StoreTest::SetUp();
    }
    void TearDown() override {
        StoreTest::TearDown();
        zone_.reset();
    }

private:
    std::optional<qorv::testing::TSummerTimeZone> zone_;
};

TEST_P(SummerTimeStoreTest, TimesOfTheSkippedAndTheRepeatedHourStoreAndReadBackAsStored) {
    AddTag({.TagId = 1});
    const TDateTime spring = EncodeDate(2026, 3, 29);
    const TDateTime autumn = EncodeDate(2026, 10, 25);
    // In time order; every value after the skipped hour reads the tag's recent row first.
    const TStoredValue stored[] = {
        {spring + EncodeTime(1, 59, 0), 1},  {spring + EncodeTime(2, 30, 0), 2},   {spring + EncodeTime(2, 59, 59), 3},
        {spring + EncodeTime(3, 0, 0), 4},   {autumn + EncodeTime(2, 30, 0), 5},   {autumn + EncodeTime(2, 45, 0), 6},
        {autumn + EncodeTime(3, 15, 0), 7},
    };
    for (const TStoredValue& value : stored) {
        ASSERT_TRUE(StoreTagValue(db, 1, value.Time, value.Value, false, 1)) << qPrintable(db->LastError);
    }

    // Read by a second connection, so nothing comes from the first one's caches.
    const auto reader = testDatabase->Connect();
    const auto history = Values(QStringLiteral("MEASUREMENTS"), 1, reader.get());
    ASSERT_EQ(history.size(), std::size(stored));
    for (std::size_t i = 0; i < history.size(); ++i) {
        EXPECT_TRUE(SameTime(history[i].Time, stored[i].Time)) << qPrintable(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), history[i].Time));
        EXPECT_EQ(history[i].Value, stored[i].Value);
    }
    const auto recent = Values(QStringLiteral("RECENTVALUES"), 1, reader.get());
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_TRUE(SameTime(recent[0].Time, stored[std::size(stored) - 1].Time));
}

TEST_P(SummerTimeStoreTest, TheServerClockOfUsersSqlIsTheProgramsLocalTime) {
    if (!IsPostgreSQL()) {
        GTEST_SKIP() << "SQLite has no session time zone";
    }
    TADOQuery* query = NewQuery(db, true);
    query->SetSQL(QStringLiteral("SELECT LOCALTIMESTAMP AS T"));
    query->Open();
    const TDateTime server = query->FieldByName(QStringLiteral("T"))->AsDateTime();
    FreeQuery(db, query);
    EXPECT_NEAR(server, Now(), 1.0 / 1440);
}

QORV_INSTANTIATE_DATABASE_TEST(SummerTimeStoreTest);

TEST(NowTest, FollowsTheZoneSettingAsItChanges) {
    // The local offset Now() keeps for the current second must follow a change of zone
    // within that second.
    std::optional<qorv::testing::TSummerTimeZone> zone;
    for (const bool summerZone : {false, true, false}) {
        if (summerZone) {
            zone.emplace();
        } else {
            zone.reset();
        }
        const TDateTime before = FromQDateTime(QDateTime::currentDateTime());
        const TDateTime now = Now();
        const TDateTime after = FromQDateTime(QDateTime::currentDateTime());
        EXPECT_GE(now, before) << summerZone;
        EXPECT_LE(now, after) << summerZone;
    }
}

}  // namespace
