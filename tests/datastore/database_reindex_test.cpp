// The re-index: data tables one by one, configuration tables in one transaction.
#include <gtest/gtest.h>

#include "datastore/schema/database_check.h"
#include "datastore/schema/database_reindex.h"
#include "datastore/schema/schema_blocks.h"
#include "tests/datastore/schema_inspection.h"
#include "tests/datastore/table_layouts.h"
#include "tests/support/test_database.h"

using namespace qorv::testing;

namespace {

class DatabaseReindexTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
        schema_ = Indexes();
    }

    QString Indexes() {
        QString text;
        for (const TTableCheck& step : DatabaseCheckChain())
            text += QStringLiteral("%1: %2\n").arg(step.Table, IndexLayout(db, step.Table));
        return text;
    }

    QString schema_;
};

TEST_P(DatabaseReindexTest, KeepsEveryIndexNameAndRestoresMissingOnes) {
    // Missing indexes in both groups; inside the transaction their drop finds nothing.
    DropIndex(db, "measurements", "MeaKey2");
    DropIndex(db, "charts", "ChartKey3");
    DropIndex(db, "reporthosts", "RepprtHostKey2");
    ASSERT_NE(Indexes(), schema_);

    ASSERT_TRUE(ReindexDatabase(db, false)) << db->LastError.toStdString();
    EXPECT_EQ(Indexes(), schema_);
    EXPECT_FALSE(db->InTransaction());
}

// The desktop's start-up check asks for a re-index when MeaKey1 is not in the current
// layout; the re-index gives a file of the previous one (on SQLite a two-column key and
// the covering MeaKey3 beside it) the current layout, so it is not asked again.
TEST_P(DatabaseReindexTest, AnOlderMeasurementsKeyLayoutIsConverted) {
    DropIndex(db, "measurements", "MeaKey1");
    ASSERT_TRUE(CreateIndex(db, "measurements", "MeaKey1", "TAGID,TIMEOFMEASUREMENT", false));
    if (!IsPostgreSQL()) {
        ASSERT_TRUE(
            CreateIndex(db, "measurements", "MeaKey3", "TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE", false));
        ASSERT_NE(Indexes(), schema_);
    }
    ASSERT_TRUE(ReindexDatabase(db, false)) << db->LastError.toStdString();
    EXPECT_EQ(Indexes(), schema_);
}

TEST_P(DatabaseReindexTest, ConfigurationOnlyLeavesTheDataTablesAlone) {
    DropIndex(db, "measurements", "MeaKey2");
    DropIndex(db, "tags", "TagKey1");
    ASSERT_TRUE(ReindexDatabase(db, true)) << db->LastError.toStdString();
    EXPECT_FALSE(IndexLayout(db, "measurements").contains("meakey2"));
    EXPECT_TRUE(IndexLayout(db, "tags").contains("tagkey1(TAGID)U"));
}

// A configuration index that cannot be made undoes the whole group: an index that was
// missing before stays missing, and the failing table keeps its other indexes.
TEST_P(DatabaseReindexTest, AFailureAmongTheConfigurationTablesRollsTheGroupBack) {
    DropIndex(db, "charts", "ChartKey3");
    DropIndex(db, "reports", "ReportKey1");
    RunStatement(db, "INSERT INTO reports (REPORTID) VALUES (4)");
    RunStatement(db, "INSERT INTO reports (REPORTID) VALUES (4)");
    const QString before = Indexes();

    EXPECT_FALSE(ReindexDatabase(db, false));
    EXPECT_TRUE(db->LastError.startsWith("Reports.ReportKey1 ")) << db->LastError.toStdString();
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Indexes(), before);

    // Still usable afterwards.
    RunStatement(db, "DELETE FROM reports");
    ASSERT_TRUE(ReindexDatabase(db, false)) << db->LastError.toStdString();
    EXPECT_EQ(Indexes(), schema_);
}

TEST_P(DatabaseReindexTest, AFailureAmongTheDataTablesSkipsTheConfigurationTables) {
    DropIndex(db, "charts", "ChartKey3");
    DropTable(db, "measurements");
    RunStatement(db, "CREATE VIEW measurements AS SELECT 1 AS TAGID, 2 AS TIMEOFMEASUREMENT");

    EXPECT_FALSE(ReindexDatabase(db, false));
    EXPECT_TRUE(db->LastError.startsWith("Measurements.MeaKey1 ")) << db->LastError.toStdString();
    EXPECT_FALSE(IndexLayout(db, "charts").contains("chartkey3"));
    EXPECT_FALSE(db->InTransaction());
}

}  // namespace

QORV_INSTANTIATE_DATABASE_TEST(DatabaseReindexTest);
