// The schema building blocks: their statement texts per database kind, and what they do
// on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "datastore/sql/dialect.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_statements.h"
#include "datastore/schema/schema_table_check.h"
#include "tests/datastore/schema_inspection.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"

using namespace qorv::testing;

namespace {

// Checks the schema functions on two levels. The TEST cases compare statement texts for the
// dialects without a database; the TEST_P cases run the functions on a real one and read the
// result back through ColumnLayout and IndexLayout. Failures come back as false, with a text in
// db->LastError that begins with the table, often followed by a dot and the column or index.
// LastError can keep an older text after a success, so tests clear it before they check that it is
// empty. The last cases cover whole tables and upgrade chains, which undo their own work on
// failure.
constexpr int kAllDialects[] = {kDialectOther, kDialectSQLite, kDialectPostgreSQL, kDialectOracle};

// The last argument chooses the key type: 0 gives INTEGER, a length such as 254 gives CHAR(254).
// The texts are compared to the character, with line breaks and the blank after INTEGER.
TEST(SchemaStatementsTest, CreateTableMakesAnIntegerOrAFixedTextKey) {
    for (int dialect : kAllDialects) {
        EXPECT_EQ(CreateTableStatement(dialect, "params", "PARID", 0),
                  "CREATE TABLE\nparams\n(PARID INTEGER )");
        EXPECT_EQ(CreateTableStatement(dialect, "users", "USERNAME", 254),
                  "CREATE TABLE\nusers\n(USERNAME CHAR(254))");
    }
}

TEST(SchemaStatementsTest, NoDatabaseClustersAnIndex) {
    for (int dialect : kAllDialects) {
        EXPECT_FALSE(IsClusteredIndex(dialect, "TagKey1"));
        EXPECT_EQ(CreateIndexStatement(dialect, "tags", "TagKey1", "TAGID", true),
                  "CREATE UNIQUE INDEX TagKey1\nON tags\n( TAGID)");
        EXPECT_EQ(CreateIndexStatement(dialect, "nametableitems", "NameTabItemKey1", "NAMETABLEID,FROMVALUE",
                                       false),
                  "CREATE INDEX NameTabItemKey1\nON nametableitems\n( NAMETABLEID,FROMVALUE)");
    }
}

TEST(SchemaStatementsTest, IncludedColumnsOnlyOnTheServer) {
    for (int dialect : kAllDialects) {
        // Elsewhere the included column is left out of the text without an error, so the index is
        // still made, only on its key columns.
        const QString included = dialect == kDialectPostgreSQL ? "\nINCLUDE ( MEASUREDVALUE)" : "";
        EXPECT_EQ(CreateIndexStatement(dialect, "measurements", "MeaKey1", "TAGID,TIMEOFMEASUREMENT", false,
                                       "MEASUREDVALUE"),
                  "CREATE INDEX MeaKey1\nON measurements\n( TAGID,TIMEOFMEASUREMENT)" + included)
            << dialect;
    }
}

TEST(SchemaStatementsTest, DropIndexNamesOnlyTheIndex) {
    // The table is passed in but does not appear in the text. The name alone must identify the
    // index, so two tables cannot share an index name.
    for (int dialect : kAllDialects)
        EXPECT_EQ(DropIndexStatement(dialect, "tags", "TagKey2"), "DROP INDEX TagKey2");
}

TEST(SchemaStatementsTest, ColumnTypesPerDatabase) {
    struct Case {
        int dialect;
        const char* blob;
    };
    // Only the blob type depends on the dialect here; the other types are checked against the same
    // text for these four.
    for (const Case& c : {Case{kDialectSQLite, "BLOB"}, Case{kDialectPostgreSQL, "BYTEA"},
                          Case{kDialectOracle, "BLOB"}, Case{kDialectOther, "IMAGE"}}) {
        SCOPED_TRACE(c.dialect);
        EXPECT_EQ(BlobColumnType(c.dialect), c.blob);
        EXPECT_EQ(IntegerColumnType(c.dialect), "INTEGER");
        EXPECT_EQ(FloatColumnType(c.dialect), "FLOAT");
        // Date and text types are lists of candidates in the order they are tried, because no
        // single form is accepted everywhere. ColumnKindsTakeTheFirstFormTheDatabaseAccepts shows
        // which one wins.
        EXPECT_EQ(DateTimeColumnTypes(c.dialect), QStringList({"DATETIME", "TIMESTAMP", "DATE"}));
        EXPECT_EQ(TextColumnTypes(c.dialect, 32), QStringList({"VARCHAR2(32)", "VARCHAR(32)", "CHAR(32)"}));
    }
}

TEST(SchemaStatementsTest, AddAndDropTextsQuoteReservedNames) {
    EXPECT_EQ(AddColumnStatement(kDialectOracle, "tags", "FACTOR", "FLOAT"),
              "ALTER TABLE tags\nADD FACTOR\nFLOAT");
    EXPECT_EQ(AddColumnStatement(kDialectOracle, "tags", "OFFSET", "FLOAT"),
              "ALTER TABLE tags\nADD \"OFFSET\"\nFLOAT");
    EXPECT_EQ(AddColumnStatement(kDialectSQLite, "tags", "OFFSET", "FLOAT"),
              "ALTER TABLE tags\nADD \"OFFSET\"\nFLOAT");
    // Quoting preserves case and PostgreSQL folds unquoted names to lower case, so the quoted name
    // is written in lower case there. A quoted \"OFFSET\" would be a different column from
    // \"offset\".
    EXPECT_EQ(AddColumnStatement(kDialectPostgreSQL, "tags", "OFFSET", "FLOAT"),
              "ALTER TABLE tags\nADD \"offset\"\nFLOAT");
    EXPECT_EQ(
        AddColumnStatement(kDialectOracle, "conversiontables", "CNVSCRIPT", BlobColumnType(kDialectOracle)),
        "ALTER TABLE conversiontables\nADD CNVSCRIPT\nBLOB");
    EXPECT_EQ(DropColumnStatement(kDialectOracle, "DataEditorTags", "MODE"),
              "ALTER TABLE DataEditorTags DROP COLUMN MODE");
    EXPECT_EQ(DropTableStatement(kDialectOracle, "mediaassets"), "DROP TABLE mediaassets");
}

class SchemaBlocksTest : public DatabaseTest {};

TEST_P(SchemaBlocksTest, TableExistsReportsAMissingTableInLastError) {
    EXPECT_FALSE(TableExists(db, "nosuchtable"));
    EXPECT_TRUE(db->LastError.startsWith("nosuchtable ")) << db->LastError.toStdString();
    // The text must go on after the name and the blank, so the reason for the failure is there as
    // well.
    EXPECT_GT(db->LastError.size(), QString("nosuchtable ").size());

    // Created in mixed case and found in lower and upper case, so callers need not keep to one
    // spelling.
    ASSERT_TRUE(CreateTable(db, "Widgets", "WIDGETID", 0));
    EXPECT_TRUE(TableExists(db, "widgets"));
    EXPECT_TRUE(TableExists(db, "WIDGETS"));
}

TEST_P(SchemaBlocksTest, ColumnExistsIgnoresCaseAndReportsAnUnreadableTable) {
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    ASSERT_TRUE(AddIntegerColumn(db, "widgets", "SIZE"));
    // Starts from an empty text, so the check below sees only what the ColumnExists calls leave.
    db->LastError.clear();
    EXPECT_TRUE(ColumnExists(db, "widgets", "size"));
    EXPECT_TRUE(ColumnExists(db, "WIDGETS", "WidgetId"));
    EXPECT_FALSE(ColumnExists(db, "widgets", "COLOUR"));
    EXPECT_TRUE(db->LastError.isEmpty()) << "a missing column is no error";

    // False has two meanings: the column is missing, with LastError untouched, or the table could
    // not be read, with LastError set. A caller that must tell them apart has to clear LastError
    // first.
    EXPECT_FALSE(ColumnExists(db, "nosuchtable", "SIZE"));
    EXPECT_TRUE(db->LastError.startsWith("nosuchtable.SIZE ")) << db->LastError.toStdString();
}

TEST_P(SchemaBlocksTest, CreateTableKeyIsIntegerOrFixedText) {
    ASSERT_TRUE(CreateTable(db, "numbered", "ID", 0));
    ASSERT_TRUE(CreateTable(db, "named", "NAME", 254));
    EXPECT_EQ(ColumnLayout(db, "numbered"), "ID:I");
    EXPECT_EQ(ColumnLayout(db, "named"), "NAME:C254");

    // An existing table makes CreateTable fail, even with the same key, so it cannot serve as a
    // create-if-missing call.
    EXPECT_FALSE(CreateTable(db, "named", "NAME", 254));
    EXPECT_TRUE(db->LastError.startsWith("named ")) << db->LastError.toStdString();
}

TEST_P(SchemaBlocksTest, ColumnKindsTakeTheFirstFormTheDatabaseAccepts) {
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    db->LastError.clear();
    ASSERT_TRUE(AddTextColumn(db, "widgets", "NAME", 32));
    // PostgreSQL has no VARCHAR2, so the second candidate VARCHAR(32) is the one taken.
    if (IsPostgreSQL()) {
        EXPECT_EQ(DeclaredColumnType(db, "widgets", "NAME"), "character varying");
        // The rejected first form stays in LastError although the column was added.
        EXPECT_TRUE(db->LastError.startsWith("widgets.NAME ")) << db->LastError.toStdString();
    } else {
        // SQLite accepts nearly any type name and stores it as written, so the first candidate
        // succeeds and no error is recorded.
        EXPECT_EQ(DeclaredColumnType(db, "widgets", "NAME"), "VARCHAR2(32)");
        EXPECT_TRUE(db->LastError.isEmpty());
    }
    db->LastError.clear();
    ASSERT_TRUE(AddDateTimeColumn(db, "widgets", "MADE"));
    EXPECT_EQ(DeclaredColumnType(db, "widgets", "MADE"),
              IsPostgreSQL() ? "timestamp without time zone" : "DATETIME");
    // DATETIME is the first candidate and PostgreSQL rejects it before TIMESTAMP is taken, so the
    // text is empty only where the first form worked.
    EXPECT_EQ(db->LastError.isEmpty(), !IsPostgreSQL()) << db->LastError.toStdString();

    ASSERT_TRUE(AddIntegerColumn(db, "widgets", "COUNT"));
    ASSERT_TRUE(AddFloatColumn(db, "widgets", "OFFSET"));
    ASSERT_TRUE(AddBlobColumn(db, "widgets", "PICTURE"));
    // The layout hides the different declared types: VARCHAR2(32) and character varying both read
    // as T32, so one expected text fits both databases.
    EXPECT_EQ(ColumnLayout(db, "widgets"), "WIDGETID:I NAME:T32 MADE:D COUNT:I OFFSET:F PICTURE:B");

    // The reserved name OFFSET is usable as a column on both databases.
    ExecuteSql(db, QStringLiteral("INSERT INTO widgets (WIDGETID, %1) VALUES (1, 2.5)")
                       .arg(SqlName(db->Dialect, "OFFSET")));
    // QVariantMap keys are case-sensitive, so FirstRow has to give names in capitals although
    // PostgreSQL stores this column as offset. A missed key would read as 0.
    EXPECT_EQ(FirstRow(db, "SELECT * FROM widgets").value("OFFSET").toDouble(), 2.5);
}

TEST_P(SchemaBlocksTest, AddingAColumnTwiceFailsWithTableAndColumnInLastError) {
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    ASSERT_TRUE(AddIntegerColumn(db, "widgets", "SIZE"));
    // These four share one signature and fit in one list of function pointers. AddTextColumn also
    // takes a length and is called on its own below.
    for (const auto& add : {AddIntegerColumn, AddFloatColumn, AddDateTimeColumn, AddBlobColumn}) {
        db->LastError.clear();
        EXPECT_FALSE(add(db, "widgets", "SIZE"));
        EXPECT_TRUE(db->LastError.startsWith("widgets.SIZE ")) << db->LastError.toStdString();
    }
    EXPECT_FALSE(AddTextColumn(db, "widgets", "SIZE", 10));
}

TEST_P(SchemaBlocksTest, IndexesAreCreatedDroppedAndRecreatedByName) {
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    ASSERT_TRUE(AddIntegerColumn(db, "widgets", "SIZE"));
    ASSERT_TRUE(AddFloatColumn(db, "widgets", "OFFSET"));
    ASSERT_TRUE(CreateIndex(db, "widgets", "WidgetKey1", "WIDGETID", true));
    // OFFSET is passed unquoted inside the list although PostgreSQL reserves it, so CreateIndex
    // has to quote the single names itself.
    ASSERT_TRUE(CreateIndex(db, "widgets", "WidgetKey2", "SIZE,OFFSET", false));
    // The layout gives index names in lower case and columns in capitals, with a U after a unique
    // index.
    EXPECT_EQ(IndexLayout(db, "widgets"), "widgetkey1(WIDGETID)U widgetkey2(SIZE,OFFSET)");

    // Replaces the two-column index by a one-column index of the same name. CreateIndex alone
    // would fail because the name is taken, as checked at the end of this test.
    EXPECT_TRUE(RecreateIndex(db, "widgets", "WidgetKey2", "SIZE", false));
    EXPECT_TRUE(DropIndex(db, "widgets", "WidgetKey1"));
    EXPECT_TRUE(DropIndex(db, "widgets", "NoSuchKey")) << "a missing index is normal";
    EXPECT_EQ(IndexLayout(db, "widgets"), "widgetkey2(SIZE)");

    db->LastError.clear();
    EXPECT_FALSE(CreateIndex(db, "widgets", "WidgetKey2", "SIZE", false));
    EXPECT_TRUE(db->LastError.startsWith("widgets.WidgetKey2 ")) << db->LastError.toStdString();
}

TEST_P(SchemaBlocksTest, UniqueIndexOnDuplicateKeysFailsAndRecreateReportsIt) {
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    // CreateTable puts no key constraint on WIDGETID, so both rows go in. Uniqueness comes only
    // from an index made later.
    ExecuteSql(db, "INSERT INTO widgets (WIDGETID) VALUES (1)");
    ExecuteSql(db, "INSERT INTO widgets (WIDGETID) VALUES (1)");
    // No WidgetKey1 exists yet. That is no obstacle to RecreateIndex; only the duplicate 1 makes
    // it fail.
    EXPECT_FALSE(RecreateIndex(db, "widgets", "WidgetKey1", "WIDGETID", true));
    EXPECT_TRUE(db->LastError.startsWith("widgets.WidgetKey1 ")) << db->LastError.toStdString();
    EXPECT_EQ(IndexLayout(db, "widgets"), "");
}

TEST_P(SchemaBlocksTest, DropColumnAndDropTableIgnoreWhatIsMissing) {
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    ASSERT_TRUE(AddIntegerColumn(db, "widgets", "MODE"));
    ASSERT_TRUE(AddIntegerColumn(db, "widgets", "SIZE"));
    EXPECT_TRUE(DropColumn(db, "widgets", "MODE"));
    // True means that the column is absent afterwards, not that something was dropped, so a
    // repeated run succeeds.
    EXPECT_TRUE(DropColumn(db, "widgets", "NOSUCHCOLUMN"));
    EXPECT_EQ(ColumnLayout(db, "widgets"), "WIDGETID:I SIZE:I");

    EXPECT_TRUE(DropTable(db, "nosuchtable"));
    EXPECT_TRUE(DropTable(db, "widgets"));
    EXPECT_FALSE(TableExists(db, "widgets"));
}

// Failing attempts (a rejected type form, a missing index) must not spoil a transaction:
// PostgreSQL would otherwise refuse every later statement of it.
TEST_P(SchemaBlocksTest, FailingAttemptsInsideATransactionLeaveItUsable) {
    ASSERT_TRUE(db->BeginTrans());
    EXPECT_FALSE(TableExists(db, "widgets"));
    EXPECT_TRUE(DropIndex(db, "widgets", "WidgetKey1"));
    EXPECT_TRUE(DropTable(db, "widgets"));
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    ASSERT_TRUE(AddTextColumn(db, "widgets", "NAME", 32));
    ASSERT_TRUE(AddDateTimeColumn(db, "widgets", "MADE"));
    // Fails on purpose, since NAME already exists; the index and the commit after it must still
    // work.
    EXPECT_FALSE(AddIntegerColumn(db, "widgets", "NAME"));
    ASSERT_TRUE(CreateIndex(db, "widgets", "WidgetKey1", "WIDGETID", true));
    ASSERT_TRUE(db->CommitTrans()) << db->LastError.toStdString();
    // Read after the commit, because PostgreSQL answers the commit of a spoiled transaction with a
    // rollback, and the table would then be missing.
    EXPECT_EQ(ColumnLayout(db, "widgets"), "WIDGETID:I NAME:T32 MADE:D");
    EXPECT_EQ(IndexLayout(db, "widgets"), "widgetkey1(WIDGETID)U");
}

// A creation that fails halfway leaves nothing behind, so the next run starts afresh
// instead of taking a half-made table for a current one.
TEST_P(SchemaBlocksTest, ATableIsCreatedWholeOrNotAtAll) {
    // The repeated A stands last, so the failure comes after A, B and C have been accepted and
    // there is something to undo.
    const std::vector<TColumnDef> columns{IntegerColumn("A"), IntegerColumn("B"), IntegerColumn("C"),
                                          IntegerColumn("A")};
    EXPECT_FALSE(CreateWholeTable(db, "widgets", {"WIDGETID"}, columns));
    EXPECT_TRUE(db->LastError.startsWith("widgets.A ")) << db->LastError.toStdString();
    // The call has to end the transaction it began, on failure too; otherwise later statements
    // would silently belong to it.
    EXPECT_FALSE(db->InTransaction());
    EXPECT_FALSE(TableExists(db, "widgets"));

    bool finished = false;
    // The optional last argument is a final step whose false result undoes the table, even though
    // its columns were fine.
    EXPECT_FALSE(CreateWholeTable(db, "widgets", {"WIDGETID"}, {IntegerColumn("A")}, [&] {
        db->LastError = "widgets.WidgetKey1 refused";
        return false;
    }));
    // The undo must not overwrite the text that the step left, because that is the real reason for
    // the failure.
    EXPECT_EQ(db->LastError, "widgets.WidgetKey1 refused");
    EXPECT_FALSE(TableExists(db, "widgets"));

    // The name is free again after two failed attempts. The index is made inside the same step, so
    // table and index are kept or undone together.
    EXPECT_TRUE(CreateWholeTable(db, "widgets", {"WIDGETID"}, {IntegerColumn("A"), TextColumn("B", 8)}, [&] {
        finished = true;
        return CreateIndex(db, "widgets", "WidgetKey1", "WIDGETID", true);
    }));
    EXPECT_TRUE(finished);
    EXPECT_EQ(ColumnLayout(db, "widgets"), "WIDGETID:I A:I B:T8");
}

// Newest step first; a step whose marker exists ends the chain; a failing step undoes
// the whole chain, so the next run sees the same missing marker and tries again.
TEST_P(SchemaBlocksTest, UpgradeStepsRunNewestFirstAndWholeOrNotAtAll) {
    ASSERT_TRUE(CreateTable(db, "widgets", "WIDGETID", 0));
    ASSERT_TRUE(AddIntegerColumn(db, "widgets", "OLDEST"));
    QStringList ran;
    // The steps capture this flag by reference, so changing it later makes the same chain succeed
    // on the second run.
    bool failSecond = true;
    // Records which step ran and passes its result through.
    const auto note = [&ran](const QString& name, bool result) {
        ran << name;
        return result;
    };
    // A step holds its marker column, the columns to add and an action that may fail the chain.
    // MIDDLE2 is added by its step but is no marker, so only MIDDLE is looked for.
    const std::vector<TUpgradeStep> steps{
        {"NEWEST", {IntegerColumn("NEWEST")}, [&] { return note("newest", true); }},
        {"MIDDLE",
         {IntegerColumn("MIDDLE"), FloatColumn("MIDDLE2")},
         [&] { return note("middle", !failSecond); }},
        {"OLDEST", {IntegerColumn("OLDEST")}, [&] { return note("oldest", true); }},
    };
    EXPECT_FALSE(RunUpgradeSteps(db, "widgets", steps));
    // The chain ends at OLDEST, whose marker exists, so that action does not run.
    EXPECT_EQ(ran, QStringList({"newest", "middle"}));
    // NEWEST is gone too, although its own step succeeded. Had it stayed, the next run would stop
    // at once and MIDDLE would never be added.
    EXPECT_EQ(ColumnLayout(db, "widgets"), "WIDGETID:I OLDEST:I");

    ran.clear();
    failSecond = false;
    EXPECT_TRUE(RunUpgradeSteps(db, "widgets", steps));
    EXPECT_EQ(ran, QStringList({"newest", "middle"}));
    // Columns stand in the order the steps ran, so the newest come before the middle ones.
    EXPECT_EQ(ColumnLayout(db, "widgets"), "WIDGETID:I OLDEST:I NEWEST:I MIDDLE:I MIDDLE2:F");

    ran.clear();
    // The first marker, NEWEST, is found at once, so no action runs.
    EXPECT_TRUE(RunUpgradeSteps(db, "widgets", steps));
    EXPECT_TRUE(ran.isEmpty());
}

// Inside a caller's transaction a failed creation is undone alone (a savepoint) and a
// finished one is the caller's to keep or drop.
TEST_P(SchemaBlocksTest, InsideACallersTransactionOnlyTheFailedCreationIsUndone) {
    ASSERT_TRUE(db->BeginTrans());
    ASSERT_TRUE(CreateTable(db, "kept", "ID", 0));
    EXPECT_FALSE(CreateWholeTable(db, "widgets", {"WIDGETID"}, {IntegerColumn("A"), IntegerColumn("A")}));
    // Back to the caller's own level: a depth of 0 would mean that the failure had ended the
    // caller's transaction.
    EXPECT_EQ(db->TransactionDepth(), 1);
    EXPECT_FALSE(TableExists(db, "widgets"));
    EXPECT_TRUE(TableExists(db, "kept"));
    EXPECT_TRUE(CreateWholeTable(db, "others", {"ID"}, {IntegerColumn("A")}));
    // The finished table goes as well, so a success inside a transaction is not committed by
    // CreateWholeTable.
    ASSERT_TRUE(db->RollbackTrans());
    EXPECT_FALSE(TableExists(db, "others"));
    EXPECT_FALSE(TableExists(db, "kept"));
}

QORV_INSTANTIATE_DATABASE_TEST(SchemaBlocksTest);

}  // namespace
