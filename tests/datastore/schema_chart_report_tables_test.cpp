// The chart and report tables: what their checks create, what the upgrade chains make
// of older layouts, and their index functions.
#include <gtest/gtest.h>

#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_reports.h"
#include "tests/datastore/schema_inspection.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/datastore/table_layouts.h"
#include "tests/support/test_database.h"

using namespace qorv::testing;

namespace {

// Takes the check functions of the chart and report tables through a missing table, older layouts
// and a current one. The layout texts serve twice: whole, as the expected result for a new table,
// and shortened by LayoutWithout, as the starting point of an old one. LayoutAppended then moves
// the missing columns to the end, where an upgrade puts them, so the order in these texts and
// lists is part of what is tested. Further tests look at converted rows and at the index
// functions, which must keep the index names.
const char* const kChartColumns =
    "CHARTID:I LOCID:I LINKID:I ORDERNR:I CHARTNAME:T64 DISPLAYRIGHT:I REFRESHRATE:I FIXEDPERIOD:F "
    "DISPLAYMODE:I MAPX:F MAPY:F JPGX:I JPGY:I WIDTH:I HEIGHT:I CHARTDESCRIPTION:T254 CHARTFILE:B";

// A new table has its columns in exactly this order. In an upgraded table the same columns can
// stand elsewhere, because added ones go to the end.
const char* const kReportColumns =
    "REPORTID:I LOCID:I LINKID:I ORDERNR:I REPORTNAME:T64 DISPLAYRIGHT:I REPORTFORMAT:I "
    "REPORTDESCRIPTION:T254 CONTENTTYPE:T254 REPORTFILE:B PACKAGETEMPLATE:B FILENAMEINPACKAGE:T254 "
    "DISPLAYMODE:I REFRESHRATE:I MAPX:F MAPY:F JPGX:I JPGY:I WIDTH:I HEIGHT:I HOSTID:I ADDRESSEE:T64 "
    "FILENAMEMODE:I FILENAMEPREFIX:T32 FILENAMEFORMAT:T32 FILENAMETRAIL:T32 STARTTIME:D SCHEDULETIME:D "
    "PERIODTYPE:I PERIODCNT:I DELIVERYERROR:I";

const char* const kChartQueryColumns =
    "CHARTID:I QUERYID:I QUERYNAME:T40 BASETIMEOUT:I DAYTIMEOUT:I QUERYDATA:B";
// Has QUERYFLAGS, which the chart queries lack; in an older table it is added before the two
// timeouts.
const char* const kReportQueryColumns =
    "REPORTID:I QUERYID:I QUERYNAME:T40 BASETIMEOUT:I DAYTIMEOUT:I QUERYFLAGS:I QUERYDATA:B";

// In the order of the database check.
const TTableLayoutCase kChartReportTables[] = {
    {"charts", CheckChartsTable, kChartColumns,
     "chartkey1(CHARTID)U chartkey2(LOCID) chartkey3(CHARTNAME) chartkey4(LINKID)"},
    {"chartparams", CheckChartParamsTable,
     "CHARTID:I PARID:I PARNAME:T40 PARTYPE:I PARVALUE:T64 PARDESCRIPTION:T255", "chartparkey1(CHARTID)"},
    {"chartqueries", CheckChartQueriesTable, kChartQueryColumns, "chartqrykey1(CHARTID)"},
    {"chartseries", CheckChartSeriesTable, "CHARTID:I QUERYID:I SERIESNAME:T64", "chartserieskey1(CHARTID)"},
    {"reports", CheckReportsTable, kReportColumns,
     "reportkey1(REPORTID)U reportkey2(LOCID) reportkey3(REPORTNAME) reportkey4(HOSTID) "
     "reportkey5(SCHEDULETIME) reportkey6(LINKID)"},
    {"reportparams", CheckReportParamsTable,
     "REPORTID:I PARID:I PARNAME:T40 PARTYPE:I PARVALUE:T64 PARDESCRIPTION:T255", "reportparkey1(REPORTID)"},
    {"reportqueries", CheckReportQueriesTable, kReportQueryColumns, "reportqrykey1(REPORTID)"},
    {"reporthosts", CheckReportHostsTable,
     "HOSTID:I HOSTNAME:T64 HOSTTYPE:I HOSTADR:T254 USERNAME:T64 USERCODE:T64 USERPSW:T64 SECURITY:I "
     "CERTIFICATE:B",
     "reporthostkey1(HOSTID)U repprthostkey2(HOSTNAME)"},
};

class ChartReportTablesTest : public DatabaseTest {};

TEST_P(ChartReportTablesTest, ANewDatabaseGetsEveryColumnInOrderAndEveryIndexByName) {
    // The checks all run before the first comparison, so a check that changed the table of an
    // earlier one would show up.
    for (const TTableLayoutCase& table : kChartReportTables)
        ASSERT_TRUE(table.check(db)) << table.table << ": " << db->LastError.toStdString();
    for (const TTableLayoutCase& table : kChartReportTables) {
        SCOPED_TRACE(table.table);
        EXPECT_EQ(ColumnLayout(db, table.table), table.columns);
        EXPECT_EQ(IndexLayout(db, table.table), table.indexes);
    }
    // A second run finds every table current.
    for (const TTableLayoutCase& table : kChartReportTables)
        ASSERT_TRUE(table.check(db)) << table.table << ": " << db->LastError.toStdString();
    // The columns are compared again because a repeated run must not append anything to a current
    // table.
    for (const TTableLayoutCase& table : kChartReportTables)
        EXPECT_EQ(ColumnLayout(db, table.table), table.columns);
}

// A table in an older layout gets exactly the columns of the steps it lacks, appended
// in the order the chain runs, and stops at the first marker it has.
TEST_P(ChartReportTablesTest, UpgradeChainsAddWhatIsMissingNewestStepFirst) {
    const QString reports = kReportColumns;
    // Listed in the order the chain adds them, which LayoutAppended repeats at the end of the
    // expected layout.
    const QStringList newest{"LINKID", "ORDERNR", "DISPLAYRIGHT"};
    const QStringList package{"FILENAMEINPACKAGE", "PACKAGETEMPLATE"};
    // A case gives the table, its check, the layout before, the layout after and the indexes
    // after. Old tables start without indexes, so the last text names only those the upgrade made,
    // such as reportkey6 with LINKID. It is empty where no step makes one: charts without
    // FIXEDPERIOD still have LINKID, the newest marker, so the chain stops at once and the gap
    // stays. The short reporthosts and chartparams layouts are likewise left as they are.
    const TUpgradeCase cases[] = {
        // FILENAMEINPACKAGE is a marker: CONTENTTYPE stays missing.
        {"reports", CheckReportsTable, LayoutWithout(reports, newest + QStringList{"CONTENTTYPE"}),
         LayoutAppended(LayoutWithout(reports, {"CONTENTTYPE"}), newest), "reportkey6(LINKID)"},
        {"reports", CheckReportsTable, LayoutWithout(reports, newest + package),
         LayoutAppended(reports, newest + package), "reportkey6(LINKID)"},
        // CONTENTTYPE is no marker: the chain goes on and stops at REFRESHRATE.
        {"reports", CheckReportsTable, LayoutWithout(reports, newest + package + QStringList{"CONTENTTYPE"}),
         LayoutAppended(reports, newest + package + QStringList{"CONTENTTYPE"}), "reportkey6(LINKID)"},
        {"reports", CheckReportsTable, reports, reports, ""},
        {"charts", CheckChartsTable, LayoutWithout(kChartColumns, {"LINKID"}),
         LayoutAppended(kChartColumns, {"LINKID"}), "chartkey4(LINKID)"},
        {"charts", CheckChartsTable, LayoutWithout(kChartColumns, {"FIXEDPERIOD"}),
         LayoutWithout(kChartColumns, {"FIXEDPERIOD"}), ""},
        {"chartqueries", CheckChartQueriesTable,
         LayoutWithout(kChartQueryColumns, {"BASETIMEOUT", "DAYTIMEOUT"}),
         LayoutAppended(kChartQueryColumns, {"BASETIMEOUT", "DAYTIMEOUT"}), ""},
        {"reportqueries", CheckReportQueriesTable, LayoutWithout(kReportQueryColumns, {"QUERYFLAGS"}),
         LayoutAppended(kReportQueryColumns, {"QUERYFLAGS"}), ""},
        {"reportqueries", CheckReportQueriesTable,
         LayoutWithout(kReportQueryColumns, {"QUERYFLAGS", "BASETIMEOUT", "DAYTIMEOUT"}),
         LayoutAppended(kReportQueryColumns, {"QUERYFLAGS", "BASETIMEOUT", "DAYTIMEOUT"}), ""},
        {"reporthosts", CheckReportHostsTable, "HOSTID:I HOSTNAME:T64", "HOSTID:I HOSTNAME:T64", ""},
        {"chartparams", CheckChartParamsTable, "CHARTID:I PARID:I", "CHARTID:I PARID:I", ""},
    };
    // Several cases use the same table with different starting layouts, so ExpectUpgrade has to
    // replace what the case before it left.
    for (const TUpgradeCase& upgrade : cases)
        ExpectUpgrade(db, upgrade);
}

// The oldest layouts run every step: each row shows its own definition and every user
// group sees it.
TEST_P(ChartReportTablesTest, TheOldestLayoutsRunTheWholeChainAndConvertTheirRows) {
    // In chain order, not table order: DISPLAYRIGHT comes last here but third for reports. Twelve
    // of the 17 columns are taken away, which leaves CHARTID, LOCID, CHARTNAME, CHARTDESCRIPTION
    // and CHARTFILE.
    const QStringList chartSteps{"LINKID",      "FIXEDPERIOD", "ORDERNR", "REFRESHRATE",
                                 "DISPLAYMODE", "MAPX",        "MAPY",    "JPGX",
                                 "JPGY",        "WIDTH",       "HEIGHT",  "DISPLAYRIGHT"};
    CreateTableOfLayout(db, "charts", LayoutWithout(kChartColumns, chartSteps));
    // The rows go in before the check, because the upgrade has to fill its new columns for
    // existing rows. The ids 5 and 9 are no row numbers, so a LINKID that merely counted rows
    // would be noticed.
    RunStatement(db, "INSERT INTO charts (CHARTID, CHARTNAME) VALUES (5, 'A')");
    RunStatement(db, "INSERT INTO charts (CHARTID, CHARTNAME) VALUES (9, 'B')");
    ASSERT_TRUE(CheckChartsTable(db)) << db->LastError.toStdString();
    EXPECT_EQ(ColumnLayout(db, "charts"), LayoutAppended(kChartColumns, chartSteps));
    // Only the index on the added LINKID appears. The other three belong to columns the old table
    // already had and come only with a new table.
    EXPECT_EQ(IndexLayout(db, "charts"), "chartkey4(LINKID)");

    // Also in chain order. Of the 31 report columns, 25 are missing at the start, and REPORTID,
    // LOCID, REPORTNAME, REPORTFORMAT, REPORTDESCRIPTION and REPORTFILE remain.
    const QStringList reportSteps{"LINKID",
                                  "ORDERNR",
                                  "DISPLAYRIGHT",
                                  "FILENAMEINPACKAGE",
                                  "PACKAGETEMPLATE",
                                  "CONTENTTYPE",
                                  "REFRESHRATE",
                                  "DISPLAYMODE",
                                  "FILENAMEMODE",
                                  "MAPX",
                                  "MAPY",
                                  "JPGX",
                                  "JPGY",
                                  "WIDTH",
                                  "HEIGHT",
                                  "DELIVERYERROR",
                                  "ADDRESSEE",
                                  "HOSTID",
                                  "FILENAMEPREFIX",
                                  "FILENAMEFORMAT",
                                  "FILENAMETRAIL",
                                  "STARTTIME",
                                  "SCHEDULETIME",
                                  "PERIODTYPE",
                                  "PERIODCNT"};
    CreateTableOfLayout(db, "reports", LayoutWithout(kReportColumns, reportSteps));
    RunStatement(db, "INSERT INTO reports (REPORTID, REPORTNAME) VALUES (3, 'R')");
    ASSERT_TRUE(CheckReportsTable(db)) << db->LastError.toStdString();
    EXPECT_EQ(ColumnLayout(db, "reports"), LayoutAppended(kReportColumns, reportSteps));
    // HOSTID, SCHEDULETIME and LINKID were added by the chain, and their indexes came with them;
    // keys 1 to 3 are on older columns and stay missing.
    EXPECT_EQ(IndexLayout(db, "reports"), "reportkey4(HOSTID) reportkey5(SCHEDULETIME) reportkey6(LINKID)");

    for (const char* sql : {"SELECT CHARTID, LINKID, DISPLAYRIGHT FROM charts WHERE CHARTID=5",
                            "SELECT CHARTID, LINKID, DISPLAYRIGHT FROM charts WHERE CHARTID=9",
                            "SELECT REPORTID, LINKID, DISPLAYRIGHT FROM reports"}) {
        const QVariantMap row = FirstRow(db, sql);
        // The id comes from whichever key column the statement selected, so one loop serves both
        // tables.
        const int id = row.contains("CHARTID") ? row.value("CHARTID").toInt() : row.value("REPORTID").toInt();
        // The link must equal the row's own id: 5 for chart 5, 9 for chart 9 and 3 for the report.
        EXPECT_EQ(row.value("LINKID").toInt(), id) << sql;
        // A column that was added but never filled would be NULL and read as 0 here, so 15 shows
        // that the conversion reached the row.
        EXPECT_EQ(row.value("DISPLAYRIGHT").toInt(), 15) << sql;
    }
}

TEST_P(ChartReportTablesTest, IndexFunctionsKeepTheIndexNamesAndRefuseDuplicateIds) {
    for (const TTableLayoutCase& table : kChartReportTables)
        ASSERT_TRUE(table.check(db)) << table.table << ": " << db->LastError.toStdString();
    // The indexes already exist from the checks, so these functions have to replace them instead
    // of failing on a taken name. The table is named in mixed case on purpose, to match the one
    // created as charts.
    ASSERT_TRUE(IndexChartsTable(db, "Charts")) << db->LastError.toStdString();
    ASSERT_TRUE(IndexReportsTable(db, "Reports")) << db->LastError.toStdString();
    ASSERT_TRUE(IndexReportHostsTable(db, "ReportHosts")) << db->LastError.toStdString();
    // Positions of charts, reports and reporthosts in kChartReportTables; they must follow when an
    // entry is inserted or moved there.
    for (int i : {0, 4, 7})
        EXPECT_EQ(IndexLayout(db, kChartReportTables[i].table), kChartReportTables[i].indexes) << kChartReportTables[i].table;

    // A second host under the same id: the unique key cannot be made again.
    DropIndex(db, "reporthosts", "ReportHostKey1");
    // Two rows with HOSTID 1 can be inserted only while the unique index is gone, hence the drop
    // before them.
    RunStatement(db, "INSERT INTO reporthosts (HOSTID, HOSTNAME) VALUES (1, 'a')");
    RunStatement(db, "INSERT INTO reporthosts (HOSTID, HOSTNAME) VALUES (1, 'b')");
    EXPECT_FALSE(IndexReportHostsTable(db, "ReportHosts"));
    // The message carries the table name as the caller wrote it, not in the lower case of the
    // layouts.
    EXPECT_TRUE(db->LastError.startsWith("ReportHosts.ReportHostKey1 ")) << db->LastError.toStdString();
    // The index on HOSTNAME is the one from before: the failure on the first index ends the
    // function before it reaches the second.
    EXPECT_EQ(IndexLayout(db, "reporthosts"), "repprthostkey2(HOSTNAME)") << "stops at the first index";
}

}  // namespace

// Stands after the unnamed namespace, whose names remain visible to the end of the file, and gives
// the TEST_P cases above their databases.
QORV_INSTANTIATE_DATABASE_TEST(ChartReportTablesTest);
