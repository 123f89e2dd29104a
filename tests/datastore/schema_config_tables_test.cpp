// The configuration tables: what their checks create on a new database, what the upgrade
// chains make of old layouts, and the index functions.
#include <gtest/gtest.h>

#include <QMap>

#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_conversion_tables.h"
#include "datastore/schema/schema_daq_units.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_name_tables.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_tag_links.h"
#include "datastore/schema/schema_tags.h"
#include "tests/datastore/schema_inspection.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/datastore/table_layouts.h"
#include "tests/support/test_database.h"

using namespace qorv::testing;

namespace {

using TCheck = bool (*)(TVardelDatabase*);

// One row ties a table to its check and to the layout expected afterwards. Columns are written as
// NAME:TYPE and indexes as name(columns), with a trailing U on a unique key. The tests compare
// these strings as whole text, so the order of the entries and the single spaces between them
// count as much as the names.
struct TConfigTableCase {
    const char* table;
    TCheck check;
    const char* columns;
    const char* indexes;  // the file database's layout where it differs
    // Null means that both kinds of database give the layout in indexes.
    const char* otherIndexes = nullptr;
};

// The expected layout of a new tags table, and also the source from which the old layouts are cut
// and the upgraded ones put together. ALARMFLAGS is F here, but the upgrade step adds it as I, so
// tests that build an upgraded layout from this text replace that one type.
const char* const kTagColumns =
    "TAGID:I LOCID:I ORDERNR:I TAGNAME:T32 TAGCODE:T32 PARID:I MODIFICATIONFLAGS:I MODIFICATIONTIME:D "
    "TAGTYPE:I "
    "NAMETABLEID:I DECIMALS:I TARGET:F MINRANGE:F LOLOLIM:F LOLIM:F HILIM:F HIHILIM:F MAXRANGE:F "
    "ALARMFLAGS:F "
    "HYS:F ALARMWINDOW:F TIMELIM:F LOLOALARM:I LOALARM:I HIALARM:I HIHIALARM:I TIMEALARM:I LOGFLAGS:I "
    "MAXAGE:F "
    "DAQTAG:T254 CNVTABLEID:I FACTORMODE:I FACTOR:F OFFSET:F TARGETCMD:T254 MINRANGECMD:T254 LOLOLIMCMD:T254 "
    "LOLIMCMD:T254 HILIMCMD:T254 HIHILIMCMD:T254 MAXRANGECMD:T254 HYSCMD:T254 INPUTREFCNT:I CALCWINDOW:F "
    "CALCWINDOWSHIFT:F CALCMODE:I MEDIANSPAN:F CALCSCRIPT:B CALCDISABLED:I DISPLAYMODE:I DISPLAYRIGHT:I "
    "MAPX:F "
    "MAPY:F JPGX:I JPGY:I TAGDESCRIPTION:T254 TAGREMARKS:B";

// Serves both as the layout of a new table and as the base for the older locations layouts, so a
// column added here also turns up in those old layouts unless the tests list it among the newer
// ones.
const char* const kLocationColumns =
    "LOCID:I PARENTLOCID:I LOCNAME:T64 LOCCODE:T32 LOCTYPE:I LOCDESCRIPTION:T254 LOCREMARKS:B MAPCOLOR:I "
    "MAPX:I "
    "MAPY:I MAPLEFT:F MAPTOP:F MAPRIGHT:F MAPBOTTOM:F MAPMODE:I MAPTYPE:I MAPFILE:B JPGX:I JPGY:I JPGWIDTH:I "
    "JPGHEIGHT:I JPGFILE:B DAQID:I DAQCODE:T32 REFRESHRATE:I DISPLAYRIGHT:I";

// The configuration tables in the order of the database check.
const TConfigTableCase kConfigTables[] = {
    {"params", CheckParamsTable,
     "PARID:I PARCODE:T32 PARNAME:T32 UNIT:T32 DISPFACTOR:F DISPOFFSET:F DISPUNIT:T32 PARDESCRIPTION:T254",
     "parkey1(PARID)U parkey2(PARCODE) parkey3(PARNAME)"},
    {"displayunits", CheckDisplayUnitsTable, "PARID:I UNITNR:I FACTOR:F OFFSET:F UNIT:T32",
     "dispunitkey1(PARID) dispunitkey2(UNITNR)"},
    {"locations", CheckLocationsTable, kLocationColumns,
     "lockey1(LOCID)U lockey2(PARENTLOCID) lockey3(LOCNAME) lockey4(LOCCODE) lockey5(DAQID) "
     "lockey6(DAQCODE)"},
    {"tags", CheckTagsTable, kTagColumns,
     "tagkey1(TAGID)U tagkey2(LOCID) tagkey3(PARID) tagkey4(TAGNAME) tagkey5(TAGCODE) "
     "tagkey6(MODIFICATIONFLAGS) "
     "tagkey7(DAQTAG) tagkey8(CNVTABLEID) tagkey9(ALARMFLAGS)"},
    {"SetpointTags", CheckSetpointTagsTable, "TAGID:I SETPOINTTAGID:I ORDERNR:I SETPOINTTYPE:I",
     "setpointtagkey1(TAGID) setpointtagkey2(SETPOINTTAGID)"},
    {"InputTags", CheckInputTagsTable, "TAGID:I INPUTTAGID:I ORDERNR:I",
     "inputtagkey1(TAGID) inputtagkey2(INPUTTAGID)"},
    {"DensityTags", CheckDensityTagsTable, "PRODUCTTAGID:I DENSITYTAGID:I",
     "densitytagkey1(PRODUCTTAGID) densitytagkey2(DENSITYTAGID)"},
    {"nametables", CheckNameTablesTable, "NAMETABLEID:I NAMETABLENAME:T64 TABLETYPE:I",
     "nametabkey1(NAMETABLEID)U nametabkey2(NAMETABLENAME)"},
    {"nametableitems", CheckNameTableItemsTable,
     "NAMETABLEID:I FROMVALUE:F TOVALUE:F ITEMCODE:T32 ITEMNAME:T64 CNVTABLEID:I DENSITYVALUE:F TEMPVALUE:F "
     "CORRVALUE:F",
     "nametabitemkey1(NAMETABLEID,FROMVALUE) nametabitemkey2(NAMETABLEID,TOVALUE)"},
    {"conversiontables", CheckConversionTablesTable, "CNVTABLEID:I CNVTABLENAME:T64 CNVMODE:I CNVSCRIPT:B",
     "cnvtabkey1(CNVTABLEID)U cnvtabkey2(CNVTABLENAME)"},
    {"conversiontableitems", CheckConversionTableItemsTable, "CNVTABLEID:I DEVVALUE:F ENGVALUE:F",
     "cnvtabitemkey1(CNVTABLEID,DEVVALUE) cnvtabitemkey2(CNVTABLEID,ENGVALUE)"},
    {"DAQUnits", CheckDAQUnitsTable,
     "DAQID:I STATIONNAME:T64 DAQNAME:T64 DRIVERNAME:T64 SRCCNT:I INTERVALTYPE:I INTERVALCNT:I RETRIES:I "
     "SCHEDULETIME:D CMDFLAGS:I DAQERROR:I CMDERROR:I ADDNEWTAGS:I CONNECTIONTYPE:I CONNECTIONPROPERTIES:B "
     "DRIVERPROPERTIES:B",
     "daqkey1(DAQID)U daqkey2(DAQNAME) daqkey3(SCHEDULETIME)"},
    {"DAQRecognizers", CheckDAQRecognizersTable,
     "RECOGNIZERID:I TCPPORT:I STATIONNAME:T64 RECOGNIZERNAME:T64 DRIVERNAME:T64 ORDERNR:I "
     "RECOGNITIONPROPERTIES:B",
     "daqrcgnzrkey1(RECOGNIZERID)U"},
};

// The tests reach some rows of kConfigTables by position, for example 3 for tags and 11 for
// DAQUnits. A row put in the middle shifts those after it, and the numbers in the tests must move
// with it.
class ConfigTablesTest : public DatabaseTest {
protected:
    // Runs the checks in table order, which creates the tables that do not exist yet. A failed
    // ASSERT_TRUE ends this helper at the first table that fails, while the test that called it
    // goes on to its next statement.
    void CheckAll() {
        for (const TConfigTableCase& table : kConfigTables)
            ASSERT_TRUE(table.check(db)) << table.table << ": " << db->LastError.toStdString();
    }

    // Writes one line for each table with its name, columns, indexes and row count, so two
    // snapshots can be compared as text. Of the contents it holds just the count: a row added or
    // removed shows, a changed value does not.
    QString Snapshot() {
        QString text;
        for (const TConfigTableCase& table : kConfigTables) {
            // The three texts go into one arg call, which fills %1 to %3 in a single pass, so
            // nothing inside a layout text can be taken for a place marker. The count then fills
            // %4.
            text += QStringLiteral("%1 [%2] [%3] %4\n")
                        .arg(table.table, ColumnLayout(db, table.table), IndexLayout(db, table.table))
                        .arg(Scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table.table)).toInt());
        }
        return text;
    }
};

// Compares the complete layout texts, so an extra column, a missing index or two swapped columns
// fail as surely as a wrong type.
TEST_P(ConfigTablesTest, ANewDatabaseGetsEveryColumnInOrderAndEveryIndexByName) {
    CheckAll();
    for (const TConfigTableCase& table : kConfigTables) {
        // All tables share the same two expectations, so the trace is what tells which table a
        // failure belongs to.
        SCOPED_TRACE(table.table);
        EXPECT_EQ(ColumnLayout(db, table.table), table.columns);
        // The second layout counts only on PostgreSQL and only where a row gives one; otherwise
        // the file database's layout is expected there too.
        const char* indexes = IsPostgreSQL() && table.otherIndexes ? table.otherIndexes : table.indexes;
        EXPECT_EQ(IndexLayout(db, table.table), indexes);
    }
}

TEST_P(ConfigTablesTest, ANewDatabaseGetsTheDefaultParametersAndTheRootLocation) {
    CheckAll();
    // The fields follow the column list in the loop below, not the order in the table: id, name,
    // code, unit, display unit, factor, offset. The row for PARID n stands at n - 1, so PARID 2 is
    // compared with the Temperature line.
    const QString expected[] = {
        "1|General Number|GENERAL|<null>|<null>|1|0",
        "2|Temperature|TEMP|\u00B0C|\u00B0C|1|0",
        "3|Relative Humidity|RH|%|%|1|0",
        "4|Level|LEVEL|m|m|1|0",
        "5|Volume|VOL|m\u00B3|m\u00B3|1|0",
        "6|Flow|FLOW|m\u00B3/h|m\u00B3/h|1|0",
        "7|Pressure|PRESS|Bar|Bar|1|0",
    };
    // The loop looks up ids 1 to 7 only, so the count is what would show an eighth default row.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM params").toInt(), 7);
    for (int id = 1; id <= 7; ++id) {
        const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM params WHERE PARID=%1").arg(id));
        QStringList values;
        // Null is written out as <null>, because toString would turn it into an empty text and a
        // unit stored as '' would then pass for a missing one.
        for (const char* column :
             {"PARID", "PARNAME", "PARCODE", "UNIT", "DISPUNIT", "DISPFACTOR", "DISPOFFSET"})
            values << (row.value(column).isNull() ? QStringLiteral("<null>") : row.value(column).toString());
        EXPECT_EQ(values.join('|'), expected[id - 1]);
    }

    // With exactly one row in the table, the query below needs no WHERE or ORDER BY to find the
    // root.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM locations").toInt(), 1);
    const QVariantMap root = FirstRow(db, "SELECT * FROM locations");
    EXPECT_EQ(root.value("LOCID").toInt(), 2);
    EXPECT_EQ(root.value("PARENTLOCID").toInt(), 0);
    EXPECT_EQ(root.value("DAQID").toInt(), 0);
    // No program name is set in this test, so this is the code the root gets by default. The next
    // test shows how a name that was set changes it.
    EXPECT_EQ(root.value("LOCCODE").toString(), "DATASTORE_TESTS");
    EXPECT_EQ(root.value("LOCNAME").toString(), "Locations");
    EXPECT_EQ(root.value("DISPLAYRIGHT").toInt(), 0);
    EXPECT_EQ(root.value("MAPRIGHT").toDouble(), 800);
    EXPECT_EQ(root.value("MAPBOTTOM").toDouble(), 600);
    EXPECT_EQ(root.value("MAPCOLOR").toInt(), 16777215);
    // Columns for which the root row has no value must stay null. toInt would give 0 for null as
    // well, so this has to be asked with isNull.
    EXPECT_TRUE(root.value("MAPX").isNull());
    EXPECT_TRUE(root.value("JPGFILE").isNull());
}

// The name given is turned into capitals for the code: qorvLumetrax becomes QORVLUMETRAX.
TEST_P(ConfigTablesTest, AToolMakingTheDatabaseCodesTheRootWithTheProgramItNames) {
    SetRootLocationProgram("qorvLumetrax");
    // The result is kept and the program name reset before the assertion. The name outlives the
    // call, and an ASSERT_TRUE that failed first would leave it set for the tests that follow.
    const bool checked = CheckLocationsTable(db);
    SetRootLocationProgram(QString());
    ASSERT_TRUE(checked) << db->LastError.toStdString();
    EXPECT_EQ(Scalar(db, "SELECT LOCCODE FROM locations WHERE LOCID=2").toString(), "QORVLUMETRAX");
}

// Covers both the structure and the default rows: a second run may neither alter a layout nor fill
// in defaults again.
TEST_P(ConfigTablesTest, RunningTheChecksOnACurrentDatabaseChangesNothing) {
    CheckAll();
    // Leaves six parameters. If the second run put the defaults back, the count in the snapshot
    // would go from 6 to 7 and the texts would differ.
    ExecuteSql(db, "DELETE FROM params WHERE PARID=7");
    const QString before = Snapshot();
    CheckAll();
    EXPECT_EQ(Snapshot(), before);
}

// A table in an older layout gets exactly the columns of the steps it lacks, appended
// in the order the chain runs; a table whose newest marker exists is left alone.
TEST_P(ConfigTablesTest, UpgradeChainsAddWhatIsMissingNewestStepFirst) {
    // Positions in kConfigTables: 0 is params, 8 is nametableitems and 11 is DAQUnits.
    const QString params = kConfigTables[0].columns;
    const QString tags = kTagColumns;
    const QString items = kConfigTables[8].columns;
    const QString units = kConfigTables[11].columns;
    // The layouts are QString because most of them are put together at run time from the current
    // ones.
    struct Case {
        const char* table;
        TCheck check;
        QString old;
        QString upgraded;
    };
    // Cases for the same table show where its chain stops. A params table without the three DISP
    // columns gets them at the end, but one that has them and lacks only PARCODE stays without it.
    // In the same way nametableitems gets CNVTABLEID only when the other three columns are missing
    // too. For displayunits, DensityTags, conversiontableitems and DAQRecognizers the check leaves
    // an existing table as it is, even with columns missing.
    const Case cases[] = {
        {"params", CheckParamsTable, LayoutWithout(params, {"DISPFACTOR", "DISPOFFSET", "DISPUNIT"}),
         LayoutAppended(params, {"DISPFACTOR", "DISPOFFSET", "DISPUNIT"})},
        {"params", CheckParamsTable, LayoutWithout(params, {"PARCODE"}), LayoutWithout(params, {"PARCODE"})},
        {"tags", CheckTagsTable, LayoutWithout(tags, {"HYSCMD"}), LayoutAppended(tags, {"HYSCMD"})},
        {"displayunits", CheckDisplayUnitsTable, "PARID:I UNITNR:I", "PARID:I UNITNR:I"},
        {"SetpointTags", CheckSetpointTagsTable, "TAGID:I SETPOINTTAGID:I SETPOINTTYPE:I",
         "TAGID:I SETPOINTTAGID:I SETPOINTTYPE:I ORDERNR:I"},
        {"InputTags", CheckInputTagsTable, "TAGID:I INPUTTAGID:I", "TAGID:I INPUTTAGID:I ORDERNR:I"},
        {"DensityTags", CheckDensityTagsTable, "PRODUCTTAGID:I", "PRODUCTTAGID:I"},
        {"nametables", CheckNameTablesTable, "NAMETABLEID:I NAMETABLENAME:T64",
         "NAMETABLEID:I NAMETABLENAME:T64 TABLETYPE:I"},
        {"nametableitems", CheckNameTableItemsTable, LayoutWithout(items, {"CNVTABLEID"}),
         LayoutWithout(items, {"CNVTABLEID"})},
        {"nametableitems", CheckNameTableItemsTable,
         LayoutWithout(items, {"CNVTABLEID", "DENSITYVALUE", "TEMPVALUE", "CORRVALUE"}),
         LayoutAppended(items, {"TEMPVALUE", "CORRVALUE", "CNVTABLEID", "DENSITYVALUE"})},
        {"conversiontables", CheckConversionTablesTable, "CNVTABLEID:I CNVTABLENAME:T64",
         "CNVTABLEID:I CNVTABLENAME:T64 CNVMODE:I CNVSCRIPT:B"},
        {"conversiontableitems", CheckConversionTableItemsTable, "CNVTABLEID:I DEVVALUE:F",
         "CNVTABLEID:I DEVVALUE:F"},
        {"DAQUnits", CheckDAQUnitsTable, LayoutWithout(units, {"SRCCNT"}), LayoutAppended(units, {"SRCCNT"})},
        {"DAQUnits", CheckDAQUnitsTable,
         LayoutWithout(units, {"SRCCNT", "CMDFLAGS", "CMDERROR", "ADDNEWTAGS", "STATIONNAME"}),
         LayoutAppended(units, {"SRCCNT", "CMDFLAGS", "CMDERROR", "ADDNEWTAGS", "STATIONNAME"})},
        {"DAQRecognizers", CheckDAQRecognizersTable, "RECOGNIZERID:I TCPPORT:I", "RECOGNIZERID:I TCPPORT:I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old.toStdString());
        // Several cases use the same table in one database, so the table left by the case before
        // has to go first.
        DropTable(db, c.table);
        CreateTableOfLayout(db, c.table, c.old);
        ASSERT_TRUE(c.check(db)) << db->LastError.toStdString();
        EXPECT_EQ(ColumnLayout(db, c.table), c.upgraded);
        // The old tables are created without indexes, and none of the columns added in these cases
        // brings one along, so the layout must still be empty.
        EXPECT_EQ(IndexLayout(db, c.table), "") << "no upgrade step here re-indexes the table";
    }
}

// Follows a params table through two steps. The display columns come first and PARCODE last, since
// the step for the code is the older one and the chain runs backwards in time.
TEST_P(ConfigTablesTest, OldParametersGetTheDisplayUnitFromTheirUnitAndParKey3OnTheCode) {
    CreateTableOfLayout(db, "params", "PARID:I PARNAME:T32 UNIT:T32 PARDESCRIPTION:T254");
    // One row with a unit and one without: DISPUNIT must take over km/h for the first and stay
    // null for the second.
    ExecuteSql(db, "INSERT INTO params (PARID, PARNAME, UNIT) VALUES (11, 'Speed', 'km/h')");
    ExecuteSql(db, "INSERT INTO params (PARID, PARNAME) VALUES (12, 'Count')");
    ASSERT_TRUE(CheckParamsTable(db)) << db->LastError.toStdString();

    EXPECT_EQ(ColumnLayout(db, "params"),
              "PARID:I PARNAME:T32 UNIT:T32 PARDESCRIPTION:T254 DISPFACTOR:F DISPOFFSET:F DISPUNIT:T32 "
              "PARCODE:T32");
    // The upgrade puts parkey3 on PARCODE, while in a new database parkey2 is on PARCODE and
    // parkey3 on PARNAME. The same index name therefore covers different columns, depending on how
    // the table came about.
    EXPECT_EQ(IndexLayout(db, "params"), "parkey3(PARCODE)");
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM params").toInt(), 2) << "no default rows in an existing table";
    const QVariantMap speed = FirstRow(db, "SELECT * FROM params WHERE PARID=11");
    EXPECT_EQ(speed.value("DISPFACTOR").toDouble(), 1.0);
    EXPECT_EQ(speed.value("DISPOFFSET").toDouble(), 0.0);
    EXPECT_EQ(speed.value("DISPUNIT").toString(), "km/h");
    EXPECT_TRUE(FirstRow(db, "SELECT * FROM params WHERE PARID=12").value("DISPUNIT").isNull());

    // Re-indexing brings the upgraded table to the index layout of a new one: parkey3 moves from
    // PARCODE to PARNAME, and parkey1 and parkey2 are added.
    ASSERT_TRUE(IndexParamsTable(db, "Params"));
    EXPECT_EQ(IndexLayout(db, "params"), kConfigTables[0].indexes);
}

// The limit alarms follow the hysteresis, the time alarm the time limit.
TEST_P(ConfigTablesTest, TagsWithoutAlarmFlagsGetThemFromHysteresisAndTimeLimit) {
    // HYSCMD is taken out as well because it is the newest step: a table that has it is left
    // alone, and the step for the alarm flags would not run.
    CreateTableOfLayout(db, "tags", LayoutWithout(kTagColumns, {"HYSCMD", "ALARMFLAGS"}));
    ExecuteSql(db, "INSERT INTO tags (TAGID, HYS, TIMELIM) VALUES (1, 0.5, 2)");
    ExecuteSql(db, "INSERT INTO tags (TAGID, HYS, TIMELIM) VALUES (2, 0, 0)");
    ExecuteSql(db, "INSERT INTO tags (TAGID, HYS, TIMELIM) VALUES (3, -1, 5)");
    ExecuteSql(db, "INSERT INTO tags (TAGID, HYS, TIMELIM) VALUES (4, 2, 0)");
    ASSERT_TRUE(CheckTagsTable(db)) << db->LastError.toStdString();

    EXPECT_EQ(ColumnLayout(db, "tags"),
              LayoutWithout(kTagColumns, {"HYSCMD", "ALARMFLAGS"}) + " HYSCMD:T254 ALARMFLAGS:I");
    EXPECT_EQ(IndexLayout(db, "tags"), "tagkey9(ALARMFLAGS)");
    // A hysteresis above 0 gives 120 and a time limit above 0 gives 1. Tag 1 has both and gets
    // 121, tag 2 has neither, tag 3 has a hysteresis of -1, which does not count, and keeps the 1,
    // and tag 4 has only the 120.
    const QMap<int, int> expected{{1, 121}, {2, 0}, {3, 1}, {4, 120}};
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(
            Scalar(db, QStringLiteral("SELECT ALARMFLAGS FROM tags WHERE TAGID=%1").arg(it.key())).toInt(),
            it.value())
            << "tag " << it.key();
    }
}

// The result starts from 4095, twelve bits set, and each of the three mode bits clears one group
// of four: 1 takes away 15, 2 takes away 240 and 4 takes away 3840. Mode 3 therefore gives 4095 -
// 15 - 240 = 3840, and mode 7 leaves 0. The function needs no database, so this is a plain TEST.
TEST(DisplayRightOfDisplayModeTest, HidesOnlyThePagesTheModeHid) {
    const QMap<int, int> expected{{0, 4095}, {1, 4080}, {2, 3855}, {3, 3840}, {4, 255}, {7, 0}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(DisplayRightOfDisplayMode(it.key()), it.value()) << "mode " << it.key();
}

TEST_P(ConfigTablesTest, TagsWithoutDisplayRightsGetThemFromTheirDisplayModeEachRowOnce) {
    // Listed in the order the steps append them, since the expected layout is built from the same
    // list. DISPLAYMODE is not in it: the old table must have that column for the rights to be
    // worked out from it.
    const QStringList newer{"HYSCMD",   "ALARMFLAGS", "CALCWINDOWSHIFT", "MAXAGE",
                            "LOGFLAGS", "ORDERNR",    "MEDIANSPAN",      "DISPLAYRIGHT"};
    CreateTableOfLayout(db, "tags", LayoutWithout(kTagColumns, newer));
    const int modes[] = {0, 1, 2, 3, 4, 7};
    for (int i = 0; i < 6; ++i) {
        // HYS is 0 and TIMELIM stays null, which must lead to alarm flags of 0 in every row.
        ExecuteSql(db, QStringLiteral("INSERT INTO tags (TAGID, DISPLAYMODE, HYS) VALUES (%1, %2, 0)")
                           .arg(i + 1)
                           .arg(modes[i]));
    }
    ASSERT_TRUE(CheckTagsTable(db)) << db->LastError.toStdString();

    // LayoutAppended takes the types from the layout of a new table, so the type of ALARMFLAGS has
    // to be changed to the one the step uses.
    EXPECT_EQ(ColumnLayout(db, "tags"),
              LayoutAppended(kTagColumns, newer).replace("ALARMFLAGS:F", "ALARMFLAGS:I"));
    // Runs parallel to modes: the tag with TAGID i + 1 was stored with modes[i] and must come out
    // with rights[i]. Six different modes in one table show that each row is converted by its own
    // mode.
    const int rights[] = {4095, 4080, 3855, 3840, 255, 0};
    for (int i = 0; i < 6; ++i) {
        const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM tags WHERE TAGID=%1").arg(i + 1));
        EXPECT_EQ(row.value("DISPLAYRIGHT").toInt(), rights[i]) << "mode " << modes[i];
        EXPECT_EQ(row.value("MEDIANSPAN").toDouble(), 100);
        EXPECT_EQ(row.value("ALARMFLAGS").toInt(), 0);
    }
}

// The oldest layout runs all 21 steps in one go. Its tags predate DISPLAYMODE, so
// they were hidden from nobody and keep every display right.
TEST_P(ConfigTablesTest, TheOldestTagsLayoutRunsTheWholeChain) {
    // The order is that in which the chain appends the columns, and one step may add several. It
    // also decides what a step can see: ALARMFLAGS comes long before TIMELIM, and DISPLAYRIGHT
    // before DISPLAYMODE.
    const QStringList stepColumns{"HYSCMD",
                                  "ALARMFLAGS",
                                  "CALCWINDOWSHIFT",
                                  "MAXAGE",
                                  "LOGFLAGS",
                                  "ORDERNR",
                                  "MEDIANSPAN",
                                  "DISPLAYRIGHT",
                                  "CALCDISABLED",
                                  "CALCMODE",
                                  "NAMETABLEID",
                                  "INPUTREFCNT",
                                  "CALCWINDOW",
                                  "CALCSCRIPT",
                                  "ALARMWINDOW",
                                  "FACTORMODE",
                                  "CNVTABLEID",
                                  "FACTOR",
                                  "OFFSET",
                                  "MODIFICATIONFLAGS",
                                  "MODIFICATIONTIME",
                                  "DAQTAG",
                                  "TARGETCMD",
                                  "MINRANGECMD",
                                  "LOLOLIMCMD",
                                  "LOLIMCMD",
                                  "HILIMCMD",
                                  "HIHILIMCMD",
                                  "MAXRANGECMD",
                                  "DISPLAYMODE",
                                  "JPGX",
                                  "JPGY",
                                  "TAGCODE",
                                  "LOLOALARM",
                                  "LOALARM",
                                  "HIALARM",
                                  "HIHIALARM",
                                  "TIMELIM",
                                  "TIMEALARM",
                                  "MAPX",
                                  "MAPY"};
    CreateTableOfLayout(db, "tags", LayoutWithout(kTagColumns, stepColumns));
    // The hysteresis of 1.5 is there for the alarm flags step, which must turn it into 120.
    ExecuteSql(db, "INSERT INTO tags (TAGID, TAGNAME, HYS) VALUES (1, 'T1', 1.5)");
    ASSERT_TRUE(CheckTagsTable(db)) << db->LastError.toStdString();

    EXPECT_EQ(ColumnLayout(db, "tags"),
              LayoutAppended(kTagColumns, stepColumns).replace("ALARMFLAGS:F", "ALARMFLAGS:I"));
    // Only indexes on columns the steps add are made. Those on TAGID, LOCID, PARID and TAGNAME,
    // tagkey1 to tagkey4, stay missing because these columns were in the old table already.
    EXPECT_EQ(IndexLayout(db, "tags"),
              "tagkey5(TAGCODE) tagkey6(MODIFICATIONFLAGS) tagkey7(DAQTAG) tagkey8(CNVTABLEID) "
              "tagkey9(ALARMFLAGS)");
    const QVariantMap row = FirstRow(db, "SELECT * FROM tags");
    EXPECT_EQ(row.value("DISPLAYRIGHT").toInt(), 4095);
    EXPECT_EQ(row.value("ALARMFLAGS").toInt(), 120) << "no time limit yet when the alarm flags came";
    EXPECT_EQ(row.value("MEDIANSPAN").toDouble(), 100);
}

// The steps run newest first: the map conversion moves the picture positions to 0
// before the display-rights step looks at them, and the station codes come from tags
// that have a device address.
TEST_P(ConfigTablesTest, LocationsStepsRunInTheirOrder) {
    // The tags table has to be there first, with its rows, because the step that adds DAQCODE to
    // the locations reads it.
    ASSERT_TRUE(CheckTagsTable(db)) << db->LastError.toStdString();
    // Location 101 has a tag with a device address and 102 one with an empty address, so only 101
    // may get a station code.
    ExecuteSql(db, "INSERT INTO tags (TAGID, LOCID, DAQTAG) VALUES (1, 101, 'D1')");
    ExecuteSql(db, "INSERT INTO tags (TAGID, LOCID, DAQTAG) VALUES (2, 102, '')");
    const QStringList newer{"MAPCOLOR", "JPGWIDTH", "JPGHEIGHT", "DISPLAYRIGHT", "DAQCODE"};
    CreateTableOfLayout(db, "locations", LayoutWithout(kLocationColumns, newer));
    // Each value differs from the others, so the result shows which column it came from. The
    // picture position 50, 70 must end up in MAPX and MAPY in place of 1, 2, and the 640 and 480
    // of MAPRIGHT and MAPBOTTOM must be copied to JPGWIDTH and JPGHEIGHT.
    ExecuteSql(
        db,
        "INSERT INTO locations (LOCID, LOCCODE, MAPX, MAPY, MAPLEFT, MAPTOP, MAPRIGHT, MAPBOTTOM, MAPMODE, "
        "MAPTYPE, JPGX, JPGY) VALUES (101, 'NORTH', 1, 2, 3, 4, 640, 480, 5, 6, 50, 70)");
    ExecuteSql(db, "INSERT INTO locations (LOCID, LOCCODE) VALUES (102, 'SOUTH')");
    ASSERT_TRUE(CheckLocationsTable(db)) << db->LastError.toStdString();

    EXPECT_EQ(ColumnLayout(db, "locations"), LayoutAppended(kLocationColumns, newer));
    EXPECT_EQ(IndexLayout(db, "locations"), "lockey6(DAQCODE)");
    const QVariantMap north = FirstRow(db, "SELECT * FROM locations WHERE LOCID=101");
    // The columns with 0 had other values before, so the 0 proves that the conversion reset them.
    // MAPRIGHT keeps its 640, as the width is copied and not moved.
    const QMap<QString, double> expected{{"MAPX", 50},       {"MAPY", 70},      {"MAPLEFT", 0},
                                         {"MAPTOP", 0},      {"JPGX", 0},       {"JPGY", 0},
                                         {"MAPTYPE", 0},     {"MAPMODE", 0},    {"JPGWIDTH", 640},
                                         {"JPGHEIGHT", 480}, {"MAPRIGHT", 640}, {"MAPCOLOR", 16777215}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(north.value(it.key()).toDouble(), it.value()) << it.key().toStdString();
    EXPECT_TRUE(north.value("DISPLAYRIGHT").isNull()) << "the pictures were already at 0";
    // The station code is the location's own LOCCODE, not the device address D1 of the tag.
    EXPECT_EQ(north.value("DAQCODE").toString(), "NORTH");
    EXPECT_TRUE(FirstRow(db, "SELECT * FROM locations WHERE LOCID=102").value("DAQCODE").isNull());
}

// Converting the older single-column layout: re-indexing drops Key3 and makes the
// composite indexes.
TEST_P(ConfigTablesTest, ReindexingAnItemTableMakesTheCompositeLayout) {
    // Describes the old layout of an item table: key1 on the owner's id, key2 on the first value
    // and key3 on the second, each on a single column.
    struct Case {
        const char* table;
        bool (*index)(TVardelDatabase*, const QString&);
        const char* key1;
        const char* key2;
        const char* key3;
        const char* owner;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"nametableitems", IndexNameTableItemsTable, "NameTabItemKey1", "NameTabItemKey2", "NameTabItemKey3",
         "NAMETABLEID", "FROMVALUE", "TOVALUE"},
        {"conversiontableitems", IndexConversionTableItemsTable, "CnvTabItemKey1", "CnvTabItemKey2",
         "CnvTabItemKey3", "CNVTABLEID", "DEVVALUE", "ENGVALUE"},
    };
    // The checks create the tables in their current form; the loop then gives them the old
    // indexes.
    CheckAll();
    for (int c = 0; c < 2; ++c) {
        const Case& item = cases[c];
        SCOPED_TRACE(item.table);
        // The names of the first two keys are in use by the current indexes and must be free
        // before the old ones can be made under them.
        for (const char* key : {item.key1, item.key2, item.key3})
            DropIndex(db, item.table, key);
        ASSERT_TRUE(CreateIndex(db, item.table, item.key1, item.owner, false));
        ASSERT_TRUE(CreateIndex(db, item.table, item.key2, item.first, false));
        ASSERT_TRUE(CreateIndex(db, item.table, item.key3, item.second, false));
        // Key1 and Key2 already exist under the right names but on the wrong columns, so the
        // function must replace them and not just add what is missing. NameTabItemKey1, for one,
        // has to go from NAMETABLEID to NAMETABLEID,FROMVALUE.
        ASSERT_TRUE(item.index(db, item.table)) << db->LastError.toStdString();
        // Position 8 is nametableitems and 10 is conversiontableitems, matching the order of the
        // cases. The comparison covers the whole index layout, so a Key3 left behind would fail
        // it.
        const TConfigTableCase& table = kConfigTables[c == 0 ? 8 : 10];
        EXPECT_EQ(IndexLayout(db, item.table), table.indexes);
    }
}

// Drops one index of each table and has the index function restore it. The two item tables have
// their own test above.
TEST_P(ConfigTablesTest, IndexFunctionsRecreateTheIndexesOfTheMainTables) {
    CheckAll();
    // table is a position in kConfigTables, from which the name and the expected indexes are
    // taken.
    struct Case {
        int table;
        bool (*index)(TVardelDatabase*, const QString&);
        const char* dropped;
    };
    const Case cases[] = {
        {0, IndexParamsTable, "ParKey2"},         {1, IndexDisplayUnitsTable, "DispUnitKey1"},
        {2, IndexLocationsTable, "LocKey6"},      {3, IndexTagsTable, "TagKey9"},
        {7, IndexNameTablesTable, "NameTabKey1"}, {9, IndexConversionTablesTable, "CnvTabKey2"},
        {11, IndexDAQUnitsTable, "DAQKey3"},      {12, IndexDAQRecognizersTable, "DAQRCGNZRKey1"}};
    for (const Case& c : cases) {
        const TConfigTableCase& table = kConfigTables[c.table];
        SCOPED_TRACE(table.table);
        DropIndex(db, table.table, c.dropped);
        // The table name comes in any case (the re-index tool writes "Params", "Tags").
        ASSERT_TRUE(c.index(db, QString(table.table).toUpper())) << db->LastError.toStdString();
        // Checks all indexes of the table and not just the dropped one, so the function may not
        // lose or change the others either.
        EXPECT_EQ(IndexLayout(db, table.table), table.indexes);
    }
}

// NAMETABLEID has the unique index, so two rows with the same id make it impossible to create.
TEST_P(ConfigTablesTest, AUniqueKeyIndexThatCannotBeMadeFailsTheIndexFunction) {
    CheckAll();
    ExecuteSql(db, "INSERT INTO nametables (NAMETABLEID, NAMETABLENAME) VALUES (1, 'A')");
    // Both indexes go before the second row is inserted: the unique one would refuse another id 1,
    // and without NameTabKey2 the last expectation can tell whether the function went on after the
    // failure.
    DropIndex(db, "nametables", "NameTabKey1");
    DropIndex(db, "nametables", "NameTabKey2");
    ExecuteSql(db, "INSERT INTO nametables (NAMETABLEID, NAMETABLENAME) VALUES (1, 'B')");
    EXPECT_FALSE(IndexNameTablesTable(db, "nametables"));
    // The message starts with table and index, which names the one that could not be made.
    EXPECT_TRUE(db->LastError.startsWith("nametables.NameTabKey1 ")) << db->LastError.toStdString();
    EXPECT_EQ(IndexLayout(db, "nametables"), "") << "stops at the first index that fails, before NameTabKey2";
}

// The fault a half-made table caused: a check that failed after some columns left a
// table that the next run took for an existing one and never completed. A table whose
// name takes that of one of the indexes makes the creation fail at its end.
TEST_P(ConfigTablesTest, ACreationThatFailsLeavesNoTableAndTheNextRunMakesItWhole) {
    // Takes the name of the third index, so the columns and the first two indexes come before the
    // failure and there is something to undo.
    ASSERT_TRUE(CreateTable(db, "TagKey3", "ID", 0));
    EXPECT_FALSE(CheckTagsTable(db));
    EXPECT_TRUE(db->LastError.startsWith("tags.TagKey3 ")) << db->LastError.toStdString();
    // The table itself must be gone. If it stayed, the next check would treat it as an existing
    // one and run the upgrade chain on it instead of creating it.
    EXPECT_FALSE(TableExists(db, "tags"));

    // With the name free again, the second run must give the full layout of a new database, with
    // nothing left over from the first.
    DropTable(db, "TagKey3");
    ASSERT_TRUE(CheckTagsTable(db)) << db->LastError.toStdString();
    EXPECT_EQ(ColumnLayout(db, "tags"), kTagColumns);
    EXPECT_EQ(IndexLayout(db, "tags"), kConfigTables[3].indexes);
}

// The same demand for an existing table: the steps of a chain take effect together or not at all,
// including the values they convert.
TEST_P(ConfigTablesTest, AnUpgradeThatFailsAddsNothingAndTheNextRunCompletesIt) {
    // DAQID is the last column in the list and the one lockey5 is on, so the failure comes after
    // the other steps have done their work.
    const QStringList newer{"MAPCOLOR", "JPGWIDTH",    "JPGHEIGHT", "DISPLAYRIGHT",
                            "DAQCODE",  "REFRESHRATE", "DAQID"};
    const QString old = LayoutWithout(kLocationColumns, newer);
    CreateTableOfLayout(db, "locations", old);
    // The map conversion would move the 5 from JPGX to MAPX and copy the 300 to JPGWIDTH, so both
    // numbers show whether it has taken effect.
    ExecuteSql(db, "INSERT INTO locations (LOCID, JPGX, MAPRIGHT) VALUES (101, 5, 300)");
    ASSERT_TRUE(CreateTable(db, "LocKey5", "ID", 0));
    EXPECT_FALSE(CheckLocationsTable(db));
    EXPECT_TRUE(db->LastError.startsWith("locations.LocKey5 ")) << db->LastError.toStdString();
    // None of the new columns may remain. MAPCOLOR, the newest, would make the next run take the
    // table for a current one and skip the other steps.
    EXPECT_EQ(ColumnLayout(db, "locations"), old);
    EXPECT_EQ(FirstRow(db, "SELECT * FROM locations").value("JPGX").toInt(), 5)
        << "the conversion was undone";

    DropTable(db, "LocKey5");
    ASSERT_TRUE(CheckLocationsTable(db)) << db->LastError.toStdString();
    EXPECT_EQ(ColumnLayout(db, "locations"), LayoutAppended(kLocationColumns, newer));
    EXPECT_EQ(IndexLayout(db, "locations"), "lockey5(DAQID) lockey6(DAQCODE)");
    const QVariantMap row = FirstRow(db, "SELECT * FROM locations");
    // The second run converts the original values. Had the first one left JPGX at 0, MAPX would be
    // 0 here and not 5.
    EXPECT_EQ(row.value("MAPX").toInt(), 5);
    EXPECT_EQ(row.value("JPGWIDTH").toInt(), 300);
}

// Runs the TEST_P cases above against the databases the macro supplies. A parameterized test that
// is not instantiated does not run, so a new fixture needs a line like this of its own.
QORV_INSTANTIATE_DATABASE_TEST(ConfigTablesTest);

}  // namespace
