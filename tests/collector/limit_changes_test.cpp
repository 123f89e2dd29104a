// The store thread's collection of changed limits: records per flagged tag of a known
// logger, limits in the logger's units, and the flags cleared only for values the logger
// has taken.
#include <gtest/gtest.h>

#include <cmath>

#include "datastore/sql/query_params.h"
#include "tests/collector/store_thread_fixture.h"

namespace {

using qorv::testing::StoreThreadTest;

constexpr int kTag = 300;
constexpr double kSecond = 1.0 / 86400;

class LimitChangesTest : public StoreThreadTest {
protected:
    void SetUp() override {
        StoreThreadTest::SetUp();
        AddLocation(200, 1, "LOGGER", "L100");
        AddTag(kTag, 200, "TEMP", "T1");
        ASSERT_TRUE(Thread().OpenConnection());
    }

    TStationLink* AddLogger(const QString& serialNumber = QStringLiteral("L100")) {
        TStationLink* added = nullptr;
        stations_.WithLinks([&](TStationLinks& links) {
            links.push_back(std::make_unique<TStationLink>(serialNumber));
            added = links.back().get();
        });
        return added;
    }

    // What an editor of the tag writes: the limit, the flag bit and the time.
    void Change(const char* column, double value, int flags, TDateTime time) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral(
                         "UPDATE TAGS SET %1=:value, MODIFICATIONFLAGS=COALESCE(MODIFICATIONFLAGS,0)+:flags, "
                         "MODIFICATIONTIME=:time WHERE TAGID=%2")
                         .arg(QLatin1String(column))
                         .arg(kTag));
        SetQueryParam(query.Parameters, "value", value, false, 0);
        SetQueryParam(query.Parameters, "flags", flags, false, 0);
        SetQueryParam(query.Parameters, "time", time, true, 0);
        query.ExecSQL();
    }
    int Flags() {
        return Count(QStringLiteral("SELECT MODIFICATIONFLAGS FROM TAGS WHERE TAGID=%1").arg(kTag));
    }

    // The station's record of the tag; null when none. (The passes run on this thread.)
    static TSyncRecord* Record(TStationLink* station) {
        for (TLimitChange& change : station->LimitChanges) {
            if (change.Key.compare("t1", Qt::CaseInsensitive) == 0) {
                return change.Record.get();
            }
        }
        return nullptr;
    }
    // What the TCP side does once the logger took the file.
    void Accept(TStationLink* station) {
        stations_.WithLinks([&](TStationLinks&) { Record(station)->Accepted = true; });
    }
    int StatusCount(const QString& text) { return static_cast<int>(status_.Lines().count(text)); }
};

TEST_P(LimitChangesTest, AFlaggedTagOfALoggerThatNeverCalledKeepsItsFlags) {
    Change("LOLIM", 5, 0x10, Now());
    Thread().SyncLimitChanges();
    EXPECT_EQ(Flags(), 0x10);
    TStationLink* other = AddLogger("L999");
    Thread().SyncLimitChanges();
    EXPECT_TRUE(other->LimitChanges.empty());
    EXPECT_EQ(Flags(), 0x10);
}

TEST_P(LimitChangesTest, ARecordAccumulatesUntilTakenThenTheNextPassClearsEveryFlag) {
    TStationLink* station = AddLogger();
    const TDateTime t0 = Now() - 60 * kSecond;
    Change("LOLIM", 5, 0x12, t0);  // the target bit rides along; it is never sent
    Thread().SyncLimitChanges();
    ASSERT_NE(Record(station), nullptr);
    EXPECT_EQ(Record(station)->ChangeFlags, 0x12);
    EXPECT_DOUBLE_EQ(Record(station)->LowLimit, 5);
    EXPECT_EQ(Record(station)->TagCode, "TEMP");
    EXPECT_EQ(Record(station)->TagId, kTag);

    Change("HILIM", 90, 0x20, t0 + 10 * kSecond);
    Thread().SyncLimitChanges();
    EXPECT_EQ(Record(station)->ChangeFlags, 0x32);
    EXPECT_DOUBLE_EQ(Record(station)->HighLimit, 90);
    EXPECT_EQ(StatusCount("bSynchronized=0"), 2);

    // The logger took the file.
    Accept(station);
    Thread().SyncLimitChanges();
    EXPECT_EQ(Flags(), 0);
    EXPECT_EQ(Record(station), nullptr);
}

TEST_P(LimitChangesTest, AChangeAfterTheSentValuesIsSentAgain) {
    // Later by more than a second, and (as the clock ticks) within the same second.
    for (const double delay : {2 * kSecond, 0.5 * kSecond}) {
        SCOPED_TRACE(delay / kSecond);
        Run(QStringLiteral("UPDATE TAGS SET MODIFICATIONFLAGS=0, LOLIM=0 WHERE TAGID=%1").arg(kTag));
        TStationLink* station = AddLogger(QStringLiteral("L100"));
        const TDateTime sent = Now() - 60 * kSecond;
        Change("LOLIM", 5, 0x10, sent);
        Thread().SyncLimitChanges();
        ASSERT_NE(Record(station), nullptr);
        Accept(station);
        status_.InsertLine("-");
        Change("LOLIM", 7, 0, sent + delay);
        Thread().SyncLimitChanges();
        ASSERT_NE(Record(station), nullptr);
        EXPECT_FALSE(Record(station)->Accepted);
        EXPECT_DOUBLE_EQ(Record(station)->LowLimit, 7);
        EXPECT_EQ(status_.Lines().first(), "bSynchronized=1");
        EXPECT_EQ(Flags(), 0x10);
        stations_.WithLinks([&](TStationLinks& links) { links.clear(); });
    }
}

TEST_P(LimitChangesTest, AnEntryInTransferIsLeftAlone) {
    TStationLink* station = AddLogger();
    station->Busy = true;
    Change("LOLIM", 5, 0x10, Now());
    Thread().SyncLimitChanges();
    EXPECT_TRUE(station->LimitChanges.empty());
    EXPECT_EQ(Flags(), 0x10);
}

TEST_P(LimitChangesTest, LimitsGoBackThroughTableAndFactor) {
    Run("INSERT INTO conversiontables (CNVTABLEID, CNVTABLENAME, CNVMODE) VALUES (7, 'half', 0)");
    Run("INSERT INTO conversiontableitems (CNVTABLEID, DEVVALUE, ENGVALUE) VALUES (7, 0, 0)");
    Run("INSERT INTO conversiontableitems (CNVTABLEID, DEVVALUE, ENGVALUE) VALUES (7, 100, 50)");
    const struct {
        double value;
        int mode;
        double factor;
        double offset;
        int table;
        double expected;
    } cases[] = {
        {25, 0, 1, 0, 7, 50},   // between the points
        {60, 0, 1, 0, 7, 100},  // above the last point
        {-5, 0, 1, 0, 7, 0},    // below the first
        {30, 0, 2, 10, 0, 10},  // no table: the factor undone
        {30, 0, 0, 10, 0, 20},  // a factor of 0 counts as 1
        {50, 0, 1, 0, 7, 100},  // on a point: both neighbours are that point
        {50, 0, 1, 0, 99, 50},  // no such table: the value stays
        {15, 1, 10, 5, 0, 1},   // reciprocal mode: 5 + 10 / 1 = 15
        {0, 1, 10, 5, 0, 0},    // which keeps 0 at 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto device = Thread().ReverseConvert(c.value, c.mode, c.factor, c.offset, c.table);
        ASSERT_TRUE(device.has_value());
        EXPECT_NEAR(*device, c.expected, 1e-9);
    }
    EXPECT_FALSE(Thread().ReverseConvert(5, 1, 10, 5, 0).has_value());  // 5 + 10 / x is never 5
}

TEST_P(LimitChangesTest, ATagConvertedByAScriptSendsNothingAndSaysWhy) {
    TADOQuery insert(db);
    insert.SetSQL(
        "INSERT INTO conversiontables (CNVTABLEID, CNVTABLENAME, CNVMODE, CNVSCRIPT) VALUES "
        "(9, 'script', 1, :script)");
    SetBlobParam(insert.Parameters, "script", QByteArray("return dDeviceValue * 2;"));
    insert.ExecSQL();
    Run(QStringLiteral("UPDATE TAGS SET CNVTABLEID=9 WHERE TAGID=%1").arg(kTag));
    TStationLink* station = AddLogger();
    Change("LOLIM", 5, 0x10, Now());
    Thread().SyncLimitChanges();
    Thread().SyncLimitChanges();
    EXPECT_TRUE(station->LimitChanges.empty());
    EXPECT_EQ(Flags(), 0x10);
    int reports = 0;
    for (const QString& line : status_.Lines()) {
        reports += line.contains("Limits of tag TEMP are not sent to logger L100") ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
}

QORV_INSTANTIATE_DATABASE_TEST(LimitChangesTest);

}  // namespace
