// The value, comment, user, log, asset and messenger tables: what their checks create on
// each database, what the upgrade chains make of older layouts, and the index functions.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "datastore/sql/dialect.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_comments.h"
#include "datastore/schema/schema_logs_assets.h"
#include "datastore/schema/schema_messenger_tables.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"
#include "tests/datastore/schema_inspection.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/datastore/table_layouts.h"
#include "tests/support/test_database.h"

using namespace qorv::testing;

namespace {

// Shared by the layout table and the upgrade cases, which derive older layouts by removing names
// from it. It is compared as text, so the order of the columns counts as much as their kinds.
const char* const kUserColumns =
    "USERID:I USERCODE:I USERNAME:T32 USERPSW:T32 USERRIGHT:I EXPIRATIONDATE:D ROOTLOCID:I FULLNAME:T64 "
    "PHONE:T32 EMAIL:T64 WEBPROFILE:T64";
// Also the base of the old asset layout, which is this one without LINKID.
const char* const kAssetColumns =
    "ASSETID:I LOCID:I LINKID:I ORDERNR:I ASSETNAME:T64 DISPLAYMODE:I DISPLAYRIGHT:I MAPX:F MAPY:F JPGX:I "
    "JPGY:I WIDTH:I HEIGHT:I TIMEOFASSET:D CONTENTTYPE:T254 DESCRIPTION:T254 ASSETDATA:B";

// In the order of the database check.
const TTableLayoutCase kValueUserTables[] = {
    {"recentvalues", CheckRecentValuesTable, "TAGID:I TIMEOFMEASUREMENT:D MEASUREDVALUE:F",
     "recentkey1(TAGID,TIMEOFMEASUREMENT) recentkey2(TIMEOFMEASUREMENT)"},
    {"measurements", CheckMeasurementsTable, "TAGID:I TIMEOFMEASUREMENT:D MEASUREDVALUE:F",
     "meakey1(TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE) meakey2(TIMEOFMEASUREMENT)",
     "meakey1(TAGID,TIMEOFMEASUREMENT) meakey2(TIMEOFMEASUREMENT)"},
    {"originalvalues", CheckOriginalValuesTable, "TAGID:I TIMEOFMEASUREMENT:D MEASUREDVALUE:F FLAG:I",
     "orgkey1(TAGID,TIMEOFMEASUREMENT) orgkey2(TIMEOFMEASUREMENT)"},
    {"tagcomments", CheckTagCommentsTable, "TAGID:I TIMEOFCOMMENT:D COMMENT:T254",
     "tagcommkey1(TAGID,TIMEOFCOMMENT) tagcommkey2(TIMEOFCOMMENT)"},
    {"recentcomments", CheckRecentCommentsTable, "TAGID:I TIMEOFCOMMENT:D COMMENT:T254",
     "recentcommkey1(TAGID,TIMEOFCOMMENT) recentcommkey2(TIMEOFCOMMENT)"},
    {"comments", CheckCommentsTable, "LOCID:I TIMEOFCOMMENT:D COMMENT:T254",
     "commkey1(LOCID,TIMEOFCOMMENT) commkey2(TIMEOFCOMMENT)"},
    {"users", CheckUsersTable, kUserColumns, "userkey1(USERNAME)"},
    {"locationusers", CheckLocationUsersTable, "LOCID:I USERID:I ACCESSRIGHT:I",
     "locuserkey1(LOCID) locuserkey2(USERID)"},
    {"accesslog", CheckAccessLogTable, "USERID:I TIMEOFACCESS:D HOST:T64 REMOTEIP:T64",
     "webkey1(TIMEOFACCESS)"},
    {"activitylog", CheckActivityLogTable, "ACTIVITYTYPE:I ACTIVITYITEMID:I TIMEOFACTIVITY:D",
     "actlogkey1(TIMEOFACTIVITY) actlogkey2(ACTIVITYITEMID) actlogkey3(ACTIVITYTYPE)",
     "actlogkey1(TIMEOFACTIVITY) actlogkey2(ACTIVITYTYPE,ACTIVITYITEMID,TIMEOFACTIVITY)"},
    {"DataEditorTags", CheckDataEditorTagsTable, "DATAEDITORID:I TAGID:I TAGMODE:I",
     "dataeditortagskey1(DATAEDITORID)"},
    {"DigitalAssets", CheckDigitalAssetsTable, kAssetColumns,
     "assetkey1(TIMEOFASSET) assetkey2(ASSETID) assetkey3(LOCID) assetkey4(ASSETNAME) assetkey5(LINKID)",
     "assetkey1(TIMEOFASSET) assetkey2(LOCID,ASSETNAME) assetkey3(LOCID,TIMEOFASSET) assetkey5(LINKID)"},
    {"messengerpropertiesa", CheckMessengerPropertiesATable, "PROPNAME:C254 PROPVALUE:T254",
     "msgpropakey1(PROPNAME)U"},
    {"messengerpropertiesb", CheckMessengerPropertiesBTable, "FLDNAME:C254 FLDBLOB:B",
     "msgpropbkey1(FLDNAME)U"},
    {"messengermessages", CheckMessengerMessagesTable,
     "MSGSEQUENCENUMBER:I MSGTAGNUMBER:I MSGTIME:D MSGTYPE:I MSGCATEGORY:I MSGSTATUS:I MSGORIGINCODE:T254 "
     "MSGORIGINNAME:T254 MSGEVENTTIME:D MSGEVENTTEXT:T254 MSGREVISERID:I MSGREVISERNAME:T254",
     "msgkey1(MSGSEQUENCENUMBER)U"},
    {"messengerhistory", CheckMessengerHistoryTable,
     "MSGSEQUENCENUMBER:I MSGTIME:D MSGTYPE:I MSGCATEGORY:I MSGSTATUS:I MSGMONITOR:T64 MSGROOTLEVEL:T64 "
     "MSGSUBLEVELS:T254 MSGEVENTTIME:D MSGEVENTTEXT:T254 MSGRECIPIENTID:I MSGRECIPIENTNAME:T64 "
     "MSGREVISETIME:D "
     "MSGREVISERID:I MSGREVISERNAME:T254",
     "msghiskey1(MSGSEQUENCENUMBER) msghiskey2(MSGTIME)"},
};

class ValueUserTablesTest : public DatabaseTest {
protected:
    // A row gives a second index text only where PostgreSQL differs; otherwise the first one holds
    // for both. For measurements SQLite expects meakey1 with MEASUREDVALUE as third key column,
    // PostgreSQL expects it with two.
    const char* IndexesOf(const TTableLayoutCase& table) const {
        return IsPostgreSQL() && table.otherIndexes ? table.otherIndexes : table.indexes;
    }
};

// Creates all tables before it looks at the first one, so a check that disturbed a table made
// earlier would show up. Then it runs the checks again on the finished tables.
TEST_P(ValueUserTablesTest, ANewDatabaseGetsEveryColumnInOrderAndTheIndexesOfItsDatabase) {
    for (const TTableLayoutCase& table : kValueUserTables)
        ASSERT_TRUE(table.check(db)) << table.table << ": " << db->LastError.toStdString();
    for (const TTableLayoutCase& table : kValueUserTables) {
        // The same expectations run for every row, so the trace names the table in a failure.
        SCOPED_TRACE(table.table);
        EXPECT_EQ(ColumnLayout(db, table.table), table.columns);
        EXPECT_EQ(IndexLayout(db, table.table), IndexesOf(table));
    }
    for (const TTableLayoutCase& table : kValueUserTables)
        ASSERT_TRUE(table.check(db)) << table.table << ": " << db->LastError.toStdString();
    for (const TTableLayoutCase& table : kValueUserTables)
        EXPECT_EQ(ColumnLayout(db, table.table), table.columns) << "a second run changes nothing";
    // The check of a new users table puts one user in it. The count is taken after the second pass
    // and so also shows that this pass added no other.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM users").toInt(), 1);
}

// Reading one tag's period must not visit the table itself, so MEASUREDVALUE has to be in the
// index too. SQLite has it as a key column. On PostgreSQL it can only be a stored, non-key column,
// since the expected key there ends with the time.
TEST_P(ValueUserTablesTest, APeriodOfOneTagIsReadFromAnIndexAlone) {
    ASSERT_TRUE(CheckMeasurementsTable(db)) << db->LastError.toStdString();
    if (!IsPostgreSQL()) {
        QSqlQuery query(db->Database());
        ASSERT_TRUE(query.exec("EXPLAIN QUERY PLAN SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM measurements "
                               "WHERE TAGID=7 AND TIMEOFMEASUREMENT>='2024-03-31 02:00' AND "
                               "TIMEOFMEASUREMENT<'2024-03-31 03:00' ORDER BY TIMEOFMEASUREMENT"));
        // Field 3 of EXPLAIN QUERY PLAN is the readable step. SQLite writes COVERING INDEX there
        // only when it needs nothing from the table.
        QString plan;
        while (query.next())
            plan += query.value(3).toString() + '\n';
        EXPECT_TRUE(plan.contains("COVERING INDEX MeaKey1")) << plan.toStdString();
        return;
    }
    // The 10000 rows are spread over 20 tags with one value per minute: tag 7 gets 500 rows, from
    // 00:00 to 08:19. The queried hour from 02:00 holds 60 of them.
    db->Execute(QStringLiteral("INSERT INTO measurements (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) SELECT i % 20, "
                               "TIMESTAMP '2024-03-31 00:00' + (i / 20) * INTERVAL '1 minute', i FROM "
                               "generate_series(0, 9999) AS i"));
    // An index-only scan skips the table just for pages marked all-visible, and VACUUM sets these
    // marks. ANALYZE gives the planner its statistics. VACUUM cannot run inside a transaction
    // block, so no transaction may be open here.
    db->Execute(QStringLiteral("VACUUM ANALYZE measurements"));
    // A table this small would be scanned whole: only the index path counts here.
    db->Execute(QStringLiteral("SET enable_seqscan = off"));
    // With bitmap scans out of the way as well, the planner is left with plain index scans and
    // index-only scans, and the expectation below tells these two apart.
    db->Execute(QStringLiteral("SET enable_bitmapscan = off"));
    const QString plan =
        Scalar(db, "EXPLAIN SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM measurements WHERE TAGID=7 AND "
                   "TIMEOFMEASUREMENT>='2024-03-31 02:00' AND TIMEOFMEASUREMENT<'2024-03-31 03:00' "
                   "ORDER BY TIMEOFMEASUREMENT")
            .toString();
    // The plan must begin with the scan. A Sort node above it would fail the test, so this also
    // proves that the index delivers the rows ordered by time.
    EXPECT_TRUE(plan.startsWith("Index Only Scan using meakey1")) << plan.toStdString();
}

// COMMENT is a reserved word in Oracle and cannot serve there as a plain column name, so the
// column needs another name on that database alone.
TEST(CommentColumnNameTest, IsCommentaryOnOracleOnly) {
    EXPECT_EQ(CommentColumnName(kDialectOracle), "COMMENTARY");
    for (int dialect : {kDialectOther, kDialectSQLite, kDialectPostgreSQL})
        EXPECT_EQ(CommentColumnName(dialect), "COMMENT") << dialect;
}

TEST_P(ValueUserTablesTest, UpgradeChainsAddWhatIsMissingNewestStepFirst) {
    // Each case gives the layout before the check and the one expected after it. Added columns
    // land at the end in the order of the steps, newest first: the third case ends with
    // WEBPROFILE, PHONE, EMAIL, although a new table has PHONE and EMAIL before WEBPROFILE. For
    // measurements and messengerhistory both layouts are equal, because their checks add no column
    // to an existing table.
    const TUpgradeCase cases[] = {
        // EXPIRATIONDATE is the newest marker: nothing older is looked at.
        {"users", CheckUsersTable, LayoutWithout(kUserColumns, {"WEBPROFILE", "PHONE", "EMAIL"}),
         LayoutWithout(kUserColumns, {"WEBPROFILE", "PHONE", "EMAIL"}), ""},
        {"users", CheckUsersTable, LayoutWithout(kUserColumns, {"EXPIRATIONDATE", "ROOTLOCID", "WEBPROFILE"}),
         LayoutAppended(kUserColumns, {"EXPIRATIONDATE", "ROOTLOCID", "WEBPROFILE"}), ""},
        {"users", CheckUsersTable,
         LayoutWithout(kUserColumns, {"EXPIRATIONDATE", "ROOTLOCID", "WEBPROFILE", "PHONE", "EMAIL"}),
         LayoutAppended(kUserColumns, {"EXPIRATIONDATE", "ROOTLOCID", "WEBPROFILE", "PHONE", "EMAIL"}), ""},
        {"originalvalues", CheckOriginalValuesTable, "TAGID:I TIMEOFMEASUREMENT:D MEASUREDVALUE:F",
         "TAGID:I TIMEOFMEASUREMENT:D MEASUREDVALUE:F FLAG:I", ""},
        {"locationusers", CheckLocationUsersTable, "LOCID:I USERID:I", "LOCID:I USERID:I ACCESSRIGHT:I", ""},
        {"measurements", CheckMeasurementsTable, "TAGID:I MEASUREDVALUE:F", "TAGID:I MEASUREDVALUE:F", ""},
        {"messengerhistory", CheckMessengerHistoryTable, "MSGSEQUENCENUMBER:I", "MSGSEQUENCENUMBER:I", ""},
    };
    for (const TUpgradeCase& upgrade : cases) {
        ExpectUpgrade(db, upgrade);
        // The old table starts empty and must stay so; only a table that the check itself creates
        // receives the first user.
        if (QString(upgrade.table) == "users") {
            EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM users").toInt(), 0)
                << "an existing table gets no user";
        }
    }
}

// When LINKID is added to an older table, the rows already there must get their own ASSETID as its
// value.
TEST_P(ValueUserTablesTest, OldAssetsLinkToThemselves) {
    CreateTableOfLayout(db, "DigitalAssets", LayoutWithout(kAssetColumns, {"LINKID"}));
    // The rows have to exist before the check runs, since it is the filling of existing rows that
    // is tested. Two different ids rule out one constant for all.
    RunStatement(db, "INSERT INTO DigitalAssets (ASSETID, ASSETNAME) VALUES (4, 'a')");
    RunStatement(db, "INSERT INTO DigitalAssets (ASSETID, ASSETNAME) VALUES (7, 'b')");
    ASSERT_TRUE(CheckDigitalAssetsTable(db)) << db->LastError.toStdString();

    EXPECT_EQ(ColumnLayout(db, "DigitalAssets"), LayoutAppended(kAssetColumns, {"LINKID"}));
    // The upgrade creates just the index on the new column. The other asset indexes come with a
    // new table and are not added here.
    EXPECT_EQ(IndexLayout(db, "DigitalAssets"), "assetkey5(LINKID)");
    // A LINKID left null would not be counted, because a comparison with null is not true; so 2
    // means that both rows were filled.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM DigitalAssets WHERE LINKID=ASSETID").toInt(), 2);
}

// The old MODE column is replaced by TAGMODE and its values are carried over. An upgraded table
// differs from a new one: TAGMODE is text of 254 characters here, but an integer in a table the
// check creates.
TEST_P(ValueUserTablesTest, OldDataEditorTagsMoveModeToTextTagMode) {
    CreateTableOfLayout(db, "DataEditorTags", "DATAEDITORID:I TAGID:I MODE:I");
    // One row with 0 and one with 1, so that a copy which lost the values or gave both rows the
    // same one is noticed.
    RunStatement(db, "INSERT INTO DataEditorTags (DATAEDITORID, TAGID, MODE) VALUES (101, 1, 0)");
    RunStatement(db, "INSERT INTO DataEditorTags (DATAEDITORID, TAGID, MODE) VALUES (101, 2, 1)");
    ASSERT_TRUE(CheckDataEditorTagsTable(db)) << db->LastError.toStdString();

    // The layout also shows that MODE is gone, not just that TAGMODE was added.
    EXPECT_EQ(ColumnLayout(db, "DataEditorTags"), "DATAEDITORID:I TAGID:I TAGMODE:T254");
    EXPECT_EQ(Scalar(db, "SELECT TAGMODE FROM DataEditorTags WHERE TAGID=1").toString(), "0");
    EXPECT_EQ(Scalar(db, "SELECT TAGMODE FROM DataEditorTags WHERE TAGID=2").toString(), "1");
}

// The index functions first drop indexes of older layouts or of the other database's
// layout, so that the table ends with exactly its own.
TEST_P(ValueUserTablesTest, IndexFunctionsLeaveExactlyTheirOwnIndexes) {
    for (const TTableLayoutCase& table : kValueUserTables)
        ASSERT_TRUE(table.check(db)) << table.table << ": " << db->LastError.toStdString();
    // Each row plants one index under an old name and then calls the index function that has to
    // deal with it. ActLogKey3 and AssetKey4 belong to the SQLite layout: there they must be
    // present at the end, on PostgreSQL they must be gone.
    const struct {
        const char* table;
        const char* oldIndex;
        const char* column;
        bool (*index)(TVardelDatabase*, const QString&);
    } leftovers[] = {
        {"messengerhistory", "LogKey1", "MsgTime", IndexMessengerHistoryTable},
        {"messengerhistory", "LogKey2", "MsgType", IndexMessengerHistoryTable},
        {"messengerpropertiesa", "PropName", "PropValue", IndexMessengerPropertiesATable},
        {"messengerpropertiesb", "FldName", "FldName", IndexMessengerPropertiesBTable},
        {"activitylog", "ActLogKey3", "ACTIVITYTYPE", IndexActivityLogTable},
        {"DigitalAssets", "AssetKey4", "ASSETNAME", IndexDigitalAssetsTable},
    };
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.oldIndex);
        // On SQLite, ActLogKey3 and AssetKey4 already exist from the checks above, and creating
        // them again under the same name would fail. For the other names there may be nothing to
        // drop, so the result is not looked at.
        DropIndex(db, leftover.table, leftover.oldIndex);
        ASSERT_TRUE(CreateIndex(db, leftover.table, leftover.oldIndex, leftover.column, false))
            << db->LastError.toStdString();
        ASSERT_TRUE(leftover.index(db, leftover.table)) << db->LastError.toStdString();
    }
    // Functions and table names are paired by position, so a new entry must go to the same place
    // in both lists. These functions have no leftover planted; they run on tables that already
    // carry their own indexes and must end with the same set.
    const QList<bool (*)(TVardelDatabase*, const QString&)> others = {
        IndexMeasurementsTable,  IndexOriginalValuesTable,   IndexRecentValuesTable,
        IndexTagCommentsTable,   IndexRecentCommentsTable,   IndexCommentsTable,
        IndexLocationUsersTable, IndexMessengerMessagesTable};
    const char* const otherTables[] = {"measurements",  "originalvalues",   "recentvalues",
                                       "tagcomments",   "recentcomments",   "comments",
                                       "locationusers", "messengermessages"};
    for (int i = 0; i < others.size(); ++i)
        ASSERT_TRUE(others[i](db, otherTables[i])) << otherTables[i] << ": " << db->LastError.toStdString();
    // Compares every table, not just those handled above, so an index function that touched
    // another table's indexes would be noticed too.
    for (const TTableLayoutCase& table : kValueUserTables)
        EXPECT_EQ(IndexLayout(db, table.table), IndexesOf(table)) << table.table;
}

}  // namespace

// Tests written with TEST_P run only for the parameters of an instantiation; without this line
// just the plain test of the comment column name would run.
QORV_INSTANTIATE_DATABASE_TEST(ValueUserTablesTest);
