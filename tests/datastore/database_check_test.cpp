// The database check: one call that creates or upgrades the whole schema, in its order,
// stopping at the first table that fails.
#include <gtest/gtest.h>

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "datastore/schema/database_check.h"
#include "datastore/schema/schema_blocks.h"
#include "tests/datastore/schema_inspection.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/datastore/table_layouts.h"
#include "tests/support/test_database.h"

using namespace qorv::testing;

namespace {

class DatabaseCheckTest : public DatabaseTest {
protected:
    QStringList ExistingTables() {
        QStringList tables;
        for (const TTableCheck& step : DatabaseCheckChain()) {
            if (TableExists(db, step.Table))
                tables << step.Table;
        }
        return tables;
    }

    // Every table with its columns and indexes.
    QString Schema() {
        QString text;
        for (const TTableCheck& step : DatabaseCheckChain())
            text += QStringLiteral("%1 [%2] [%3]\n")
                        .arg(step.Table, ColumnLayout(db, step.Table), IndexLayout(db, step.Table));
        return text;
    }

    // Every row of a result as text, one line per row.
    QString Rows(const QString& sql) {
        QSqlQuery query(db->Database());
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        QString text;
        while (query.next()) {
            for (int i = 0; i < query.record().count(); ++i)
                text += (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString()) + ' ';
            text += '\n';
        }
        return text;
    }
};

TEST(DatabaseCheckChainTest, RunsTheThirtySevenTablesInTheirOrder) {
    QStringList tables;
    for (const TTableCheck& step : DatabaseCheckChain())
        tables << step.Table;
    EXPECT_EQ(
        tables.join(' '),
        "params displayunits locations tags SetpointTags InputTags DensityTags nametables nametableitems "
        "conversiontables conversiontableitems recentvalues measurements originalvalues charts chartparams "
        "chartqueries chartseries reports reportparams reportqueries reporthosts tagcomments recentcomments "
        "comments users locationusers accesslog activitylog DAQUnits DAQRecognizers DataEditorTags "
        "DigitalAssets messengerpropertiesa messengerpropertiesb messengermessages messengerhistory");
}

TEST_P(DatabaseCheckTest, AnEmptyDatabaseGetsEveryTableAndASecondCheckChangesNothing) {
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    EXPECT_EQ(ExistingTables().size(), 37);
    const QString schema = Schema();
    // Index names are global in both databases: no two tables may share one.
    QSet<QString> indexNames;
    int indexCount = 0;
    for (const QString& line : schema.split('\n', Qt::SkipEmptyParts)) {
        const QString indexes = line.section('[', 2).chopped(1);
        for (const QString& index : indexes.split(' ', Qt::SkipEmptyParts)) {
            indexNames.insert(index.section('(', 0, 0));
            ++indexCount;
        }
    }
    EXPECT_EQ(indexNames.size(), indexCount);
    EXPECT_GE(indexCount, 70);

    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    EXPECT_EQ(Schema(), schema);
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM users").toInt(), 1);
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM params").toInt(), 7);
}

TEST_P(DatabaseCheckTest, RetiredTablesAndTheDropListGoBeforeTheChain) {
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    RunStatement(db, "CREATE TABLE mediaassets (ASSETID INTEGER)");
    RunStatement(db, "CREATE TABLE mediaassetsdata (ASSETID INTEGER)");
    RunStatement(db, "INSERT INTO tags (TAGID) VALUES (77)");
    RunStatement(db, "INSERT INTO charts (CHARTID) VALUES (5)");

    const QStringList dropList{"tags", "no_such_table"};
    ASSERT_TRUE(CheckDatabase(db, &dropList)) << db->LastError.toStdString();
    EXPECT_FALSE(TableExists(db, "mediaassets"));
    EXPECT_FALSE(TableExists(db, "mediaassetsdata"));
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM tags").toInt(), 0) << "dropped and made anew";
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM charts").toInt(), 1);
}

// An SQLite file made while the item and value tables had single-column indexes gets
// the composite ones at its next check (on PostgreSQL the check leaves them alone).
TEST_P(DatabaseCheckTest, TheCheckConvertsTheOlderSingleColumnIndexes) {
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    const QString current = Schema();
    const struct {
        const char* table;
        const char* key1;
        const char* column;
    } older[] = {{"measurements", "MeaKey1", "TAGID"}, {"comments", "CommKey1", "LOCID"},
                 {"nametableitems", "NameTabItemKey1", "NAMETABLEID"}};
    for (const auto& index : older) {
        DropIndex(db, index.table, index.key1);
        ASSERT_TRUE(CreateIndex(db, index.table, index.key1, index.column, false));
    }
    ASSERT_TRUE(CreateIndex(db, "nametableitems", "NameTabItemKey3", "TOVALUE", false));
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    if (IsPostgreSQL()) {
        EXPECT_TRUE(IndexLayout(db, "measurements").contains("meakey1(TAGID)"));
    } else {
        EXPECT_EQ(Schema(), current);
    }
}

// The older measurement key layouts of an SQLite file (a two-column MeaKey1, with or
// without the separate covering MeaKey3, and a conversion cut short) become the current
// one at the next check, every stored row unchanged; PostgreSQL keeps its keys as found.
TEST_P(DatabaseCheckTest, TheCheckConvertsOlderMeasurementKeysKeepingEveryValue) {
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    const QString current = IndexLayout(db, "measurements");
    if (!IsPostgreSQL()) {
        ASSERT_EQ(current, "meakey1(TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE) meakey2(TIMEOFMEASUREMENT)");
    }
    RunStatement(db, "INSERT INTO measurements (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES "
                     "(7, '2024-03-31 01:59:59.999', 1.25), (7, '2024-03-31 03:00:00.000', NULL), "
                     "(8, '2024-03-31 02:00:00.000', -0.1), (8, '2024-03-31 02:00:00.000', 2.5)");
    const QString rowsSql = QStringLiteral(
        "SELECT TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE FROM measurements ORDER BY TAGID, TIMEOFMEASUREMENT, "
        "MEASUREDVALUE");
    const QString rowsBefore = Rows(rowsSql);
    const struct {
        const char* key1;
        bool covering;
    } older[] = {{"TAGID,TIMEOFMEASUREMENT", true},
                 {"TAGID,TIMEOFMEASUREMENT", false},
                 {"TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE", true}};
    for (const auto& layout : older) {
        SCOPED_TRACE(std::string(layout.key1) + (layout.covering ? " and MeaKey3" : ""));
        DropIndex(db, "measurements", "MeaKey1");
        ASSERT_TRUE(CreateIndex(db, "measurements", "MeaKey1", layout.key1, false));
        if (layout.covering) {
            ASSERT_TRUE(
                CreateIndex(db, "measurements", "MeaKey3", "TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE", false));
        }
        const QString found = IndexLayout(db, "measurements");
        ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
        EXPECT_EQ(Rows(rowsSql), rowsBefore) << "duplicates and empty values stay as they were";
        EXPECT_EQ(IndexLayout(db, "measurements"), IsPostgreSQL() ? found : current);
        DropIndex(db, "measurements", "MeaKey3");
    }
}

// A conversion that dropped MeaKey1 and could not make it again leaves the older
// covering key as the only one on tag and time: a later check keeps it until MeaKey1
// stands again (the start-up check asks for that re-index).
TEST_P(DatabaseCheckTest, TheCoveringKeyStaysWhileMeaKey1IsMissing) {
    if (IsPostgreSQL()) {
        GTEST_SKIP() << "only SQLite files had the separate covering key";
    }
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    DropIndex(db, "measurements", "MeaKey1");
    ASSERT_TRUE(CreateIndex(db, "measurements", "MeaKey3", "TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE", false));
    ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
    EXPECT_EQ(IndexLayout(db, "measurements"),
              "meakey2(TIMEOFMEASUREMENT) meakey3(TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE)");
}

// A table that cannot take a column (a view standing in its place) ends the chain with
// its text; the tables after it are not touched.
TEST_P(DatabaseCheckTest, TheChainStopsAtTheFirstFailingTableWithItsText) {
    RunStatement(db, "CREATE VIEW reports AS SELECT 1 AS REPORTID");
    db->LastError.clear();
    EXPECT_FALSE(CheckDatabase(db));
    EXPECT_TRUE(db->LastError.startsWith("reports.LINKID ")) << db->LastError.toStdString();

    const QStringList existing = ExistingTables();
    EXPECT_TRUE(existing.contains("chartseries"));
    EXPECT_FALSE(existing.contains("reportparams"));
    EXPECT_FALSE(existing.contains("messengerhistory"));
    EXPECT_EQ(existing.size(), 19) << existing.join(' ').toStdString();
}

}  // namespace

QORV_INSTANTIATE_DATABASE_TEST(DatabaseCheckTest);
