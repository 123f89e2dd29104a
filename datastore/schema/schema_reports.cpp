/*
 * Checks the reports table and the tables around it: parameters, queries and hosts. The reports
 * table is described twice, as a full column list for new tables and as a chain of upgrade steps
 * for existing ones, and both must lead to the same columns and indexes. Linking, display rights
 * and map placement come from the shared builders, while the parameters table is left wholly to
 * CheckDefinitionParamsTable.
 */
#include "datastore/schema/schema_reports.h"

#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_definition_params.h"
#include "datastore/schema/schema_linked_items.h"
#include "datastore/schema/schema_table_check.h"

namespace {

using K = TColumnKind;

const QString kReports = QStringLiteral("reports");
const QString kReportHosts = QStringLiteral("reporthosts");

const std::vector<TColumnDef>& ReportColumns() {
    // Joined once on the first call and then shared by reference. The placement columns sit
    // between REFRESHRATE and HOSTID, in the order they have in the joined list.
    static const std::vector<TColumnDef> columns = JoinColumns({
        {{"LOCID", K::Integer},
         {"LINKID", K::Integer},
         {"ORDERNR", K::Integer},
         {"REPORTNAME", K::Text, 64},
         {"DISPLAYRIGHT", K::Integer},
         {"REPORTFORMAT", K::Integer},
         {"REPORTDESCRIPTION", K::Text, 254},
         {"CONTENTTYPE", K::Text, 254},
         {"REPORTFILE", K::Blob},
         {"PACKAGETEMPLATE", K::Blob},
         {"FILENAMEINPACKAGE", K::Text, 254},
         {"DISPLAYMODE", K::Integer},
         {"REFRESHRATE", K::Integer}},
        MapPlacementColumns(),
        {{"HOSTID", K::Integer},
         {"ADDRESSEE", K::Text, 64},
         {"FILENAMEMODE", K::Integer},
         {"FILENAMEPREFIX", K::Text, 32},
         {"FILENAMEFORMAT", K::Text, 32},
         {"FILENAMETRAIL", K::Text, 32},
         {"STARTTIME", K::DateTime},
         {"SCHEDULETIME", K::DateTime},
         {"PERIODTYPE", K::Integer},
         {"PERIODCNT", K::Integer},
         {"DELIVERYERROR", K::Integer}},
    });
    return columns;
}

// Steps run from the newest marker to the oldest, and the first marker found in the table ends the
// chain. A table that has DISPLAYMODE but not REFRESHRATE therefore gets REFRESHRATE and the
// columns of the steps above it, and nothing from DISPLAYMODE down. A new step belongs at the top.
std::vector<TUpgradeStep> ReportUpgradeSteps(TVardelDatabase* connection) {
    return {
        LinkIdUpgradeStep(connection, kReports, "REPORTID", "ReportKey6"),
        {"ORDERNR", {{"ORDERNR", K::Integer}}, {}},
        DisplayRightUpgradeStep(connection, "REPORTS"),
        {"FILENAMEINPACKAGE",
         {{"FILENAMEINPACKAGE", K::Text, 254}, {"PACKAGETEMPLATE", K::Blob}},
         [connection] {
             // CONTENTTYPE came in separately: it is added when missing but, unlike a
             // marker, does not end the chain when present.
             if (ColumnExists(connection, kReports, "CONTENTTYPE"))
                 return true;
             // The result becomes the step's result, so a column that cannot be added fails the
             // upgrade.
             return AddTextColumn(connection, kReports, "CONTENTTYPE", 254);
         }},
        {"REFRESHRATE", {{"REFRESHRATE", K::Integer}}, {}},
        {"DISPLAYMODE",
         JoinColumns({{{"DISPLAYMODE", K::Integer}, {"FILENAMEMODE", K::Integer}}, MapPlacementColumns()}),
         {}},
        {"DELIVERYERROR", {{"DELIVERYERROR", K::Integer}}, {}},
        {"ADDRESSEE", {{"ADDRESSEE", K::Text, 64}}, {}},
        {"HOSTID",
         {{"HOSTID", K::Integer},
          {"FILENAMEPREFIX", K::Text, 32},
          {"FILENAMEFORMAT", K::Text, 32},
          {"FILENAMETRAIL", K::Text, 32},
          {"STARTTIME", K::DateTime},
          {"SCHEDULETIME", K::DateTime},
          {"PERIODTYPE", K::Integer},
          {"PERIODCNT", K::Integer}},
         [connection] {
             // Makes the indexes for two of the columns this step adds. IndexReportsTable uses the
             // same names and columns, and the two places must be changed together.
             return CreateIndex(connection, kReports, "ReportKey4", "HOSTID", false) &&
                    CreateIndex(connection, kReports, "ReportKey5", "SCHEDULETIME", false);
         }},
    };
}

}  // namespace

bool IndexReportsTable(TVardelDatabase* connection, const QString& table) {
    // Only REPORTID is marked unique. ReportKey6 is also made by the LINKID upgrade step, so its
    // name and column must match the ones given there.
    return RecreateIndexes(connection, table,
                           {{"ReportKey1", "REPORTID", true},
                            {"ReportKey2", "LOCID"},
                            {"ReportKey3", "REPORTNAME"},
                            {"ReportKey4", "HOSTID"},
                            {"ReportKey5", "SCHEDULETIME"},
                            {"ReportKey6", "LINKID"}});
}

bool CheckReportsTable(TVardelDatabase* connection) {
    // The steps are built on every call, also for a table that turns out to need none; building
    // them changes nothing in the database.
    return CheckTable(
        connection, kReports, {"REPORTID"}, ReportColumns(),
        [connection] { return IndexReportsTable(connection, kReports); }, ReportUpgradeSteps(connection));
}

bool CheckReportParamsTable(TVardelDatabase* connection) {
    return CheckDefinitionParamsTable(connection, "reportparams", "REPORTID", "ReportParKey1");
}

// REPORTID is passed as the key column but its index is not unique, so one report can have several
// queries, told apart by QUERYID.
bool CheckReportQueriesTable(TVardelDatabase* connection) {
    const QString table = QStringLiteral("reportqueries");
    const std::vector<TColumnDef> columns = {
        {"QUERYID", K::Integer},    {"QUERYNAME", K::Text, 40}, {"BASETIMEOUT", K::Integer},
        {"DAYTIMEOUT", K::Integer}, {"QUERYFLAGS", K::Integer}, {"QUERYDATA", K::Blob},
    };
    // BASETIMEOUT and DAYTIMEOUT arrive together, with BASETIMEOUT as the marker for both. Neither
    // step has a follow-up, so existing rows are not converted.
    const std::vector<TUpgradeStep> steps = {
        {"QUERYFLAGS", {{"QUERYFLAGS", K::Integer}}, {}},
        {"BASETIMEOUT", {{"BASETIMEOUT", K::Integer}, {"DAYTIMEOUT", K::Integer}}, {}},
    };
    // This callback captures the local table name by reference, so it must not be kept after the
    // function returns. It also creates the index without dropping one first, so it counts on the
    // name being free.
    return CheckTable(
        connection, table, {"REPORTID"}, columns,
        [&] { return CreateIndex(connection, table, "ReportQryKey1", "REPORTID", false); }, steps);
}

bool IndexReportHostsTable(TVardelDatabase* connection, const QString& table) {
    // HOSTID is unique here, while the reports table has a plain index on its own HOSTID, so many
    // reports can carry the same one.
    return RecreateIndexes(connection, table,
                           {{"ReportHostKey1", "HOSTID", true}, {"RepprtHostKey2", "HOSTNAME"}});
}

bool CheckReportHostsTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns = {
        {"HOSTNAME", K::Text, 64}, {"HOSTTYPE", K::Integer},  {"HOSTADR", K::Text, 254},
        {"USERNAME", K::Text, 64}, {"USERCODE", K::Text, 64}, {"USERPSW", K::Text, 64},
        {"SECURITY", K::Integer},  {"CERTIFICATE", K::Blob},
    };
    // No upgrade steps exist for this table, so a column added to the list above reaches existing
    // databases only if a step is added with it.
    return CheckTable(connection, kReportHosts, {"HOSTID"}, columns,
                      [connection] { return IndexReportHostsTable(connection, kReportHosts); }, {});
}
