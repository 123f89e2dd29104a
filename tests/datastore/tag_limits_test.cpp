/*
 * Tests writing tag limits, acknowledging alarms, choosing display units and keeping original
 * values, each against real tables. A fixture creates the tables it needs through their check
 * functions; a test then inserts rows by SQL, calls one routine and reads the columns back.
 * Failures show in the return value and in the connection's LastError, which tests clear or mark
 * where an older message could mislead them. The tests of two programs at once hold a transaction
 * open on db, let a thread with its own connection run into the lock, and commit only after that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <thread>

#include "datastore/common/date_time.h"
#include "datastore/sql/dialect.h"
#include "datastore/values/original_values.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_values.h"
#include "datastore/values/tag_limits.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::DatabaseTest;
using qorv::testing::FirstRow;
using qorv::testing::Scalar;

using TLimits = std::array<double, 7>;  // MINRANGE ... MAXRANGE

// All different and ascending, so a moved limit shows which neighbour's value it took.
const TLimits kExampleLimits = {0, 10, 20, 50, 80, 90, 100};
// In the order of TLimits: index i here names the column of limits[i], so index 3 is TARGET.
const char* const kLimitColumns[] = {"MINRANGE", "LOLOLIM", "LOLIM",   "TARGET",
                                     "HILIM",    "HIHILIM", "MAXRANGE"};
// MINRANGE and MAXRANGE have no entry, and the tests expect no flag bit when these two change.
const char* const kCommandColumns[] = {"TARGETCMD", "LOLOLIMCMD", "LOLIMCMD",
                                       "HILIMCMD",  "HIHILIMCMD", "HYSCMD"};

class TagLimitsTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckTagsTable(db)) << qPrintable(db->LastError);
    }

    // A tag with the example limits, HYS 1, every command column filled, flags 0.
    void AddTag(int tagId, const TLimits& limits = kExampleLimits, int flags = 0) {
        // MODIFICATIONTIME is left out and so starts as NULL, which is how HasModificationTime
        // recognises a later write.
        QString columns = QStringLiteral("TAGID, HYS, MODIFICATIONFLAGS");
        QString values = QStringLiteral("%1, 1, %2").arg(tagId).arg(flags);
        for (int i = 0; i < 7; ++i) {
            columns += QStringLiteral(", ") + QString::fromLatin1(kLimitColumns[i]);
            values += QStringLiteral(", %1").arg(limits[i]);
        }
        for (const char* command : kCommandColumns) {
            columns += QStringLiteral(", ") + QString::fromLatin1(command);
            // The text itself does not matter, only that it is not empty: a changed value gets its
            // flag bit only if its command column is filled.
            values += QStringLiteral(", 'cmd'");
        }
        db->Execute(QStringLiteral("INSERT INTO TAGS (%1) VALUES (%2)").arg(columns, values));
    }

    // NULL reads as 0, and so does each limit of a tag that does not exist. FirstRow upper-cases
    // the names, which is why the column table must be in upper case.
    TLimits Limits(int tagId) {
        const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM TAGS WHERE TAGID=%1").arg(tagId));
        TLimits limits{};
        for (int i = 0; i < 7; ++i)
            limits[i] = row.value(QString::fromLatin1(kLimitColumns[i])).toDouble();
        return limits;
    }

    // NULL and a missing tag both read as 0.
    int Flags(int tagId) {
        return Scalar(db, QStringLiteral("SELECT MODIFICATIONFLAGS FROM TAGS WHERE TAGID=%1").arg(tagId))
            .toInt();
    }

    bool HasModificationTime(int tagId) {
        return !Scalar(db, QStringLiteral("SELECT MODIFICATIONTIME FROM TAGS WHERE TAGID=%1").arg(tagId))
                    .isNull();
    }

    // The tag must exist, since the first row is read without asking for Eof.
    TDateTime ModificationTime(int tagId) {
        TADOQuery* query = NewQuery(db, true);
        query->SetSQL(QStringLiteral("SELECT MODIFICATIONTIME FROM TAGS WHERE TAGID=%1").arg(tagId));
        query->Open();
        const TDateTime time = query->Fields(0)->AsDateTime();
        FreeQuery(db, query);
        return time;
    }
};

// The new value is first held by the neighbour on one side, then pushes those it passes on the
// other. LOLIM 60 stays above LOLOLIM 10 and lifts TARGET from 50 to 60, giving bits 0x10 and
// 0x02. LOLIM 5 is held at LOLOLIM 10, so only 0x10 is set.
TEST_P(TagLimitsTest, WorkedExamplesKeepTheOrderAndMarkTheChanges) {
    // HIHILIM 30 pulls HILIM and TARGET down to 30 but leaves LOLIM at 20. TARGET pushes nothing:
    // 95 is held at HILIM 80.
    struct {
        int code;
        double value;
        TLimits expected;
        // One bit for each changed value: LOLOLIM 0x08, LOLIM 0x10, TARGET 0x02, HILIM 0x20,
        // HIHILIM 0x40, HYS 0x100. HILIM 10 gives 0x32, as LOLOLIM was 10 already and did not
        // change.
        int flags;
        // Kept apart from flags because MAXRANGE 120 is written and yet sets no bit.
        bool written;
    } cases[] = {
        {tlLoLim, 60, {0, 10, 60, 60, 80, 90, 100}, 0x12, true},
        {tlLoLim, 5, {0, 10, 10, 50, 80, 90, 100}, 0x10, true},
        {tlHiHiLim, 30, {0, 10, 20, 30, 30, 30, 100}, 0x62, true},
        {tlTarget, 95, {0, 10, 20, 80, 80, 90, 100}, 0x02, true},
        {tlMaxRange, 120, {0, 10, 20, 50, 80, 90, 120}, 0, true},
        {tlHys, -1, kExampleLimits, 0, false},
        // Further cases of the chains.
        {tlLoLoLim, -5, {0, 0, 20, 50, 80, 90, 100}, 0x08, true},            // held at MINRANGE
        {tlMinRange, 30, {30, 30, 30, 50, 80, 90, 100}, 0x18, true},         // pushes what it passes
        {tlMinRange, 200, {200, 200, 200, 200, 200, 200, 200}, 0x7A, true},  // up to MAXRANGE
        {tlHiLim, 10, {0, 10, 10, 10, 10, 90, 100}, 0x32, true},
        {tlMaxRange, -3, {-3, -3, -3, -3, -3, -3, -3}, 0x7A, true},
        {tlHys, 2.5, kExampleLimits, 0x100, true},
    };
    int tagId = 1;
    for (const auto& c : cases) {
        // A new tag for each case, so that no case starts from the limits or flags of the one
        // before.
        AddTag(tagId);
        // True for HYS -1 as well, where nothing is written; only the modification time tells the
        // two outcomes apart.
        EXPECT_TRUE(WriteTagLimit(db, tagId, c.code, c.value)) << qPrintable(db->LastError);
        EXPECT_EQ(Limits(tagId), c.expected) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(Flags(tagId), c.flags) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(HasModificationTime(tagId), c.written) << "code " << c.code << " value " << c.value;
        ++tagId;
    }
    // The loop leaves tagId one past the last case, so tagId - 1 is the tag that got HYS 2.5.
    // Limits does not cover HYS.
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT HYS FROM TAGS WHERE TAGID=%1").arg(tagId - 1)).toDouble(),
              2.5);
}

TEST_P(TagLimitsTest, NothingIsWrittenWhenTheValueStays) {
    AddTag(1);
    ASSERT_TRUE(WriteTagLimit(db, 1, tlLoLim, 30));
    const TDateTime firstTime = ModificationTime(1);
    // The first write set bit 0x10. With the flags back at 0, a second write would show in them
    // even if the clock had not moved on.
    db->Execute(QStringLiteral("UPDATE TAGS SET MODIFICATIONFLAGS=0 WHERE TAGID=1"));
    // 30 again.
    EXPECT_TRUE(WriteTagLimit(db, 1, tlLoLim, 30));
    EXPECT_EQ(Flags(1), 0);
    EXPECT_EQ(ModificationTime(1), firstTime);

    // All limits NULL count as 0: HILIM 5 is lowered to HIHILIM's 0, which it holds.
    db->Execute(QStringLiteral("INSERT INTO TAGS (TAGID, HILIMCMD) VALUES (2, 'cmd')"));
    EXPECT_TRUE(WriteTagLimit(db, 2, tlHiLim, 5));
    EXPECT_FALSE(HasModificationTime(2));
    // The limit stays NULL; it is not filled with the 0 it counts as.
    EXPECT_TRUE(Scalar(db, QStringLiteral("SELECT HILIM FROM TAGS WHERE TAGID=2")).isNull());
}

TEST_P(TagLimitsTest, FlagsOnlyForValuesWithACommand) {
    // Starts with TARGET's bit already set, to show that a write drops it when the command is
    // empty.
    AddTag(1, kExampleLimits, 0x02 | 0x01);
    db->Execute(QStringLiteral("UPDATE TAGS SET TARGETCMD='' WHERE TAGID=1"));
    EXPECT_TRUE(WriteTagLimit(db, 1, tlTarget, 60));
    EXPECT_EQ(Limits(1)[3], 60);
    EXPECT_EQ(Flags(1), 0x01);  // its own bit not set, the old one cleared
    EXPECT_TRUE(HasModificationTime(1));

    // NULL counts as empty too; the other changed value keeps its bit.
    AddTag(2);
    db->Execute(QStringLiteral("UPDATE TAGS SET TARGETCMD=NULL WHERE TAGID=2"));
    // LOLIM 70 also lifts TARGET from 50 to 70. With both commands filled the flags would be 0x12;
    // without TARGET's they are 0x10.
    EXPECT_TRUE(WriteTagLimit(db, 2, tlLoLim, 70));
    EXPECT_EQ(Flags(2), 0x10);

    // Bits above 0x100 are cleared, 0x01, 0x04 and 0x80 pass.
    AddTag(3, kExampleLimits, 0x201 | 0x04 | 0x80);
    // HILIM 85 fits between TARGET 50 and HIHILIM 90 and moves nothing else. The old flags 0x285
    // lose 0x200 and gain 0x20, which makes 0xA5.
    EXPECT_TRUE(WriteTagLimit(db, 3, tlHiLim, 85));
    EXPECT_EQ(Flags(3), 0x01 | 0x04 | 0x80 | 0x20);
}

TEST_P(TagLimitsTest, MissingTagUnknownCodeAndNaNWriteNothing) {
    AddTag(1);
    EXPECT_FALSE(WriteTagLimit(db, 2, tlLoLim, 30));
    EXPECT_FALSE(WriteTagLimit(db, 1, 24, 30));
    EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to update field value! Exception: ")))
        << qPrintable(db->LastError);
    // Cleared so that the next check can only find the message of the NaN call.
    db->LastError.clear();
    // NaN compares false with any number, so it has no place in an ordered row of limits and is
    // refused.
    EXPECT_FALSE(WriteTagLimit(db, 1, tlLoLim, std::nan("")));
    EXPECT_TRUE(db->LastError.contains(QStringLiteral("not a number"))) << qPrintable(db->LastError);
    EXPECT_EQ(Limits(1), kExampleLimits);
    EXPECT_FALSE(HasModificationTime(1));
}

TEST_P(TagLimitsTest, AcknowledgeNegatesARaisedAlarmOnce) {
    // One column for each state: raised (positive), already acknowledged (negative) and NULL.
    db->Execute(
        QStringLiteral("INSERT INTO TAGS (TAGID, TIMEALARM, LOLOALARM, LOALARM, HIALARM, HIHIALARM) "
                       "VALUES (1, 57, 11, -1, 13, NULL)"));
    // Returns the number as it was found, here 57, while the row receives -57. A negative number
    // is returned unchanged and not negated back.
    EXPECT_EQ(AcknowledgeAlarm(db, 1, 32), 57);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT TIMEALARM FROM TAGS WHERE TAGID=1")).toInt(), -57);
    EXPECT_EQ(AcknowledgeAlarm(db, 1, 48), -57);  // the solve code names the same column
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT TIMEALARM FROM TAGS WHERE TAGID=1")).toInt(), -57);

    EXPECT_EQ(AcknowledgeAlarm(db, 1, 50), 11);
    EXPECT_EQ(AcknowledgeAlarm(db, 1, 35), -1);
    EXPECT_EQ(AcknowledgeAlarm(db, 1, 36), 13);
    EXPECT_EQ(AcknowledgeAlarm(db, 1, 53), 0);  // NULL reads as 0
    const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM TAGS WHERE TAGID=1"));
    EXPECT_EQ(row.value(QStringLiteral("LOLOALARM")).toInt(), -11);
    EXPECT_EQ(row.value(QStringLiteral("LOALARM")).toInt(), -1);
    EXPECT_EQ(row.value(QStringLiteral("HIALARM")).toInt(), -13);
    // Reading NULL as 0 does not lead to a 0 being written.
    EXPECT_TRUE(row.value(QStringLiteral("HIHIALARM")).isNull());

    // A missing tag also gives -1, the same number that code 35 returned above for a LOALARM of
    // -1.
    EXPECT_EQ(AcknowledgeAlarm(db, 2, 32), -1);
}

TEST_P(TagLimitsTest, AnAlarmRaisedMeanwhileIsNotOverwritten) {
    db->Execute(QStringLiteral("INSERT INTO TAGS (TAGID, TIMEALARM) VALUES (1, 57)"));
    // The alarm scanner replaces alarm 57 by 58 while another program acknowledges.
    ASSERT_TRUE(db->BeginTrans());
    // The uncommitted change holds the row, so the other connection has to wait before it can
    // write its acknowledgement.
    db->Execute(QStringLiteral("UPDATE TAGS SET TIMEALARM=58 WHERE TAGID=1"));
    int acknowledged = 0;
    QString error;
    // The thread needs a connection of its own; on db it would be inside the very transaction it
    // should wait for.
    std::thread acknowledger([&] {
        std::unique_ptr<TVardelDatabase> connection = testDatabase->Connect();
        acknowledged = AcknowledgeAlarm(connection.get(), 1, 32);
        error = connection->LastError;
    });
    qorv::testing::WaitForBlockedConnection(*testDatabase);
    ASSERT_TRUE(db->CommitTrans());
    // The thread writes acknowledged and error by reference, so they may be read only after the
    // join.
    acknowledger.join();
    // The acknowledger must work on the committed 58. Going by an earlier read of 57, it would
    // store -57 and the new alarm would be lost.
    EXPECT_EQ(acknowledged, 58) << qPrintable(error);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT TIMEALARM FROM TAGS WHERE TAGID=1")).toInt(), -58);
}

// Another program changes the tag's limits while this one does: each write reads the
// row the other committed, so no flag bit is lost and the limits stay in order.
TEST_P(TagLimitsTest, TwoProgramsChangingOneTagsLimitsLoseNoFlagAndKeepTheOrder) {
    AddTag(1);
    ASSERT_TRUE(db->BeginTrans());
    ASSERT_TRUE(WriteTagLimit(db, 1, tlHiLim, 30)) << qPrintable(db->LastError);  // pushes TARGET down
    bool written = false;
    QString error;
    std::thread other([&] {
        std::unique_ptr<TVardelDatabase> connection = testDatabase->Connect();
        // Waits for the first write, which left LOLIM 20, TARGET 30 and HILIM 30. Judged by the
        // old row with TARGET 50, LOLIM 40 would push nothing and end up above HILIM 30.
        written = WriteTagLimit(connection.get(), 1, tlLoLim, 40);
        error = connection->LastError;
    });
    qorv::testing::WaitForBlockedConnection(*testDatabase);
    ASSERT_TRUE(db->CommitTrans());
    other.join();
    ASSERT_TRUE(written) << qPrintable(error);
    const TLimits limits = Limits(1);
    EXPECT_TRUE(std::is_sorted(limits.begin(), limits.end()));
    // LOLIM 40 lifts TARGET and HILIM from 30 to 40. The flags keep the first write's bits for
    // TARGET and HILIM and add LOLIM's.
    EXPECT_EQ(limits, (TLimits{0, 10, 40, 40, 40, 90, 100}));
    EXPECT_EQ(Flags(1), kModifiedLoLim | kModifiedTarget | kModifiedHiLim);
}

TEST_P(TagLimitsTest, AlarmCodesWithoutAColumnAreRefused) {
    db->Execute(QStringLiteral("INSERT INTO TAGS (TAGID, TIMEALARM) VALUES (1, 57)"));
    struct {
        int code;
        const char* column;
    } cases[] = {
        {33, "MINALARM"}, {49, "MINALARM"}, {38, "MAXALARM"}, {54, "MAXALARM"}, {40, "no alarm column"}};
    for (const auto& c : cases) {
        // Each case must produce its own message, not pass on the previous one's.
        db->LastError.clear();
        EXPECT_EQ(AcknowledgeAlarm(db, 1, c.code), -1) << c.code;
        EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to acknowledge alarm! Exception: ")));
        EXPECT_TRUE(db->LastError.contains(QString::fromLatin1(c.column))) << qPrintable(db->LastError);
    }
    // None of the refused codes fell back to the one alarm that is raised.
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT TIMEALARM FROM TAGS WHERE TAGID=1")).toInt(), 57);
}

// TEST_P bodies run only for a suite that is instantiated, so a new fixture needs such a line too.
QORV_INSTANTIATE_DATABASE_TEST(TagLimitsTest);

// The tests insert only units; they read the result from the PARAMS rows of parameters 2 and 3.
class DisplayUnitTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckParamsTable(db)) << qPrintable(db->LastError);
        ASSERT_TRUE(CheckDisplayUnitsTable(db)) << qPrintable(db->LastError);
    }

    // The factor is text placed in the statement, so that a test can pass NULL as well as a
    // number; offset and unit are bound.
    void AddUnit(int parId, int unitNr, const QString& factor, double offset, const QString& unit) {
        TADOQuery* query = NewQuery(db, false);
        query->SetSQL(QStringLiteral("INSERT INTO DISPLAYUNITS (PARID, UNITNR, FACTOR, %1, UNIT) VALUES (%2, "
                                     "%3, %4, :offset, :unit)")
                          .arg(SqlName(db->Dialect, QStringLiteral("OFFSET")))
                          .arg(parId)
                          .arg(unitNr)
                          .arg(factor));
        SetQueryParam(query->Parameters, QStringLiteral("offset"), offset, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("unit"), unit, false, 0);
        query->ExecSQL();
        FreeQuery(db, query);
    }

    // Without such a parameter the map is empty and its numbers read as 0, which fails a check for
    // 1.
    QVariantMap Param(int parId) {
        return FirstRow(db, QStringLiteral("SELECT * FROM PARAMS WHERE PARID=%1").arg(parId));
    }
};

TEST_P(DisplayUnitTest, CopiesTheUnitWithAZeroFactorAsOne) {
    AddUnit(2, 1, QStringLiteral("1.8"), 32, QStringLiteral("F"));
    AddUnit(2, 2, QStringLiteral("0"), 273.15, QStringLiteral("K"));
    AddUnit(3, 1, QStringLiteral("NULL"), 0, QStringLiteral("fraction"));

    SelectDisplayUnit(db, 2, 1);
    QVariantMap row = Param(2);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("DISPFACTOR")).toDouble(), 1.8);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("DISPOFFSET")).toDouble(), 32);
    EXPECT_EQ(row.value(QStringLiteral("DISPUNIT")).toString(), QStringLiteral("F"));

    // Only the factor is replaced, 0 by 1; the offset 273.15 is copied as it stands.
    SelectDisplayUnit(db, 2, 2);
    row = Param(2);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("DISPFACTOR")).toDouble(), 1);
    EXPECT_DOUBLE_EQ(row.value(QStringLiteral("DISPOFFSET")).toDouble(), 273.15);

    // A NULL factor becomes 1 just like 0.
    SelectDisplayUnit(db, 3, 1);
    EXPECT_DOUBLE_EQ(Param(3).value(QStringLiteral("DISPFACTOR")).toDouble(), 1);

    // No such unit: nothing changes, nothing is reported.
    db->LastError = QStringLiteral("earlier");
    SelectDisplayUnit(db, 2, 9);
    EXPECT_EQ(Param(2).value(QStringLiteral("DISPUNIT")).toString(), QStringLiteral("K"));
    // Now the lookup itself must fail, and the unchanged marker in LastError shows that this stays
    // silent too.
    db->Execute(QStringLiteral("DROP TABLE DISPLAYUNITS"));
    SelectDisplayUnit(db, 2, 1);
    EXPECT_EQ(db->LastError, QStringLiteral("earlier"));
}

QORV_INSTANTIATE_DATABASE_TEST(DisplayUnitTest);

class OriginalValueTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckOriginalValuesTable(db)) << qPrintable(db->LastError);
    }

    // Counts the rows of all tags, so an unwanted extra row shows up wherever it was added.
    int Count() { return Scalar(db, QStringLiteral("SELECT COUNT(*) FROM ORIGINALVALUES")).toInt(); }
};

TEST_P(OriginalValueTest, TheFirstValueOfAMeasurementStays) {
    const TDateTime time = EncodeDate(2023, 4, 5) + EncodeTime(6, 7, 8, 9);
    EXPECT_TRUE(SaveOriginalValue(db, 7, time, 1.5, 1));
    // Same tag and time: the call succeeds but keeps the first row. The next two differ in time or
    // in tag and are added, which makes three rows.
    EXPECT_TRUE(SaveOriginalValue(db, 7, time, 2.5, 0));
    EXPECT_TRUE(SaveOriginalValue(db, 7, time + EncodeTime(0, 0, 1), 3.5, 1));
    EXPECT_TRUE(SaveOriginalValue(db, 8, time, 4.5, 1));
    EXPECT_EQ(Count(), 3);
    // Tag 7 has the values 1.5 and 3.5, so the lowest comes first; had the second call overwritten
    // the first, this would be 2.5 with flag 0.
    const QVariantMap row =
        FirstRow(db, QStringLiteral("SELECT * FROM ORIGINALVALUES WHERE TAGID=7 ORDER BY MEASUREDVALUE"));
    EXPECT_EQ(row.value(QStringLiteral("MEASUREDVALUE")).toDouble(), 1.5);
    EXPECT_EQ(row.value(QStringLiteral("FLAG")).toInt(), 1);
}

TEST_P(OriginalValueTest, TheFirstValueStaysWhenTwoProgramsSaveOneAtOnce) {
    const TDateTime time = EncodeDate(2023, 4, 5) + EncodeTime(6, 7, 8, 9);
    ASSERT_TRUE(db->BeginTrans());
    // Not yet committed, so the other connection cannot see the row but runs into its lock.
    ASSERT_TRUE(SaveOriginalValue(db, 7, time, 1.5, 1)) << qPrintable(db->LastError);
    bool saved = false;
    std::thread other([&] {
        std::unique_ptr<TVardelDatabase> connection = testDatabase->Connect();
        saved = SaveOriginalValue(connection.get(), 7, time, 2.5, 1);
    });
    qorv::testing::WaitForBlockedConnection(*testDatabase);
    ASSERT_TRUE(db->CommitTrans());
    other.join();
    // Losing the race is no failure: the second call reports true and leaves 1.5 in place.
    EXPECT_TRUE(saved);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT MEASUREDVALUE FROM ORIGINALVALUES")).toDouble(), 1.5);
}

TEST_P(OriginalValueTest, DeleteRemovesOnlyRowsWithFlagOne) {
    const TDateTime time = EncodeDate(2023, 4, 5) + EncodeTime(6, 7, 8, 9);
    ASSERT_TRUE(SaveOriginalValue(db, 7, time, 1.5, 1));
    ASSERT_TRUE(SaveOriginalValue(db, 8, time, 2.5, 0));
    EXPECT_TRUE(DeleteOriginalValue(db, 7, time));
    // Also true when the flag keeps the row, so only the count and the remaining tag 8 show what
    // was deleted.
    EXPECT_TRUE(DeleteOriginalValue(db, 8, time));
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Scalar(db, QStringLiteral("SELECT TAGID FROM ORIGINALVALUES")).toInt(), 8);
}

TEST_P(OriginalValueTest, FailuresAreReported) {
    // With the table gone both routines must return false and leave a message instead of throwing.
    // Their texts differ, so the second check cannot pass on the first message.
    db->Execute(QStringLiteral("DROP TABLE ORIGINALVALUES"));
    EXPECT_FALSE(SaveOriginalValue(db, 7, Now(), 1, 1));
    EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to insert original value! Exception: ")));
    EXPECT_FALSE(DeleteOriginalValue(db, 7, Now()));
    EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to delete original value! Exception: ")));
}

QORV_INSTANTIATE_DATABASE_TEST(OriginalValueTest);

}  // namespace
