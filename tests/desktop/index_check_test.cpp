/*
 * Damages one index at a time in a freshly checked database and asserts which repair CheckIndexes
 * then asks for. SetUp runs CheckDatabase first, so an answer other than None comes from the
 * test's own SQL. Damage to the measurements key asks for All, while damage to the tags key asks
 * for ConfigurationOnly. The test of the previous layout also runs ReindexDatabase and expects
 * None afterwards.
 */
#include <gtest/gtest.h>

#include "datastore/schema/database_check.h"
#include "datastore/schema/database_reindex.h"
#include "desktop/mainwindow/startup/index_check.h"
#include "tests/support/test_database.h"

namespace {

class IndexCheckTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    }
};

TEST_P(IndexCheckTest, DatabaseMadeByTheCheckNeedsNothing) {
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::None);
    bool tagKey = false;
    for (const TTableIndexInfo& index : ReadTableIndexes(db, "tags")) {
        // PostgreSQL folds unquoted names to lower case, so the name's case can't be relied on.
        if (index.name.compare("TagKey1", Qt::CaseInsensitive) == 0) {
            tagKey = index.unique && index.fields == QStringList{"TAGID"};
        }
    }
    EXPECT_TRUE(tagKey);
}

TEST_P(IndexCheckTest, DroppedMeasurementsKeyAsksForAll) {
    db->Execute(IsPostgreSQL() ? "DROP INDEX meakey1" : "DROP INDEX MeaKey1");
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::All);
}

TEST_P(IndexCheckTest, MeasurementsKeyOnTheWrongColumnsAsksForAll) {
    db->Execute(IsPostgreSQL() ? "DROP INDEX meakey1" : "DROP INDEX MeaKey1");
    // The name is right again but the columns are not, so finding the name alone must not satisfy
    // the check.
    db->Execute("CREATE INDEX MeaKey1 ON measurements (TAGID)");
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::All);
}

// An SQLite file of the previous layout (a two-column key with the covering MeaKey3
// beside it) is asked for a re-index, and the re-index ends the question.
TEST_P(IndexCheckTest, PreviousMeasurementsLayoutAsksForAllUntilReindexed) {
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "SQLite files only";
    }
    db->Execute("DROP INDEX MeaKey1");
    db->Execute("CREATE INDEX MeaKey1 ON measurements (TAGID, TIMEOFMEASUREMENT)");
    db->Execute("CREATE INDEX MeaKey3 ON measurements (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE)");
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::All);
    ASSERT_TRUE(ReindexDatabase(db, false)) << db->LastError.toStdString();
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::None);
}

TEST_P(IndexCheckTest, TagKeyNotUniqueAsksForTheConfiguration) {
    db->Execute(IsPostgreSQL() ? "DROP INDEX tagkey1" : "DROP INDEX TagKey1");
    // Name and column match here; only the missing UNIQUE asks for the repair.
    db->Execute("CREATE INDEX TagKey1 ON tags (TAGID)");
    EXPECT_EQ(CheckIndexes(db), TIndexRepair::ConfigurationOnly);
}

QORV_INSTANTIATE_DATABASE_TEST(IndexCheckTest);

}  // namespace
