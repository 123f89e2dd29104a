/*
 * Describes the chart tables as lists of columns, indexes and upgrade steps and hands them to
 * CheckTable. The key column CHARTID is passed apart from the other columns and ties parameters,
 * queries and series to their chart. Index creation is passed as a callback; for charts it is the
 * public IndexChartsTable, which can also be called on its own.
 */
#include "datastore/schema/schema_charts.h"

#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_definition_params.h"
#include "datastore/schema/schema_linked_items.h"
#include "datastore/schema/schema_table_check.h"

namespace {

using K = TColumnKind;

const QString kCharts = QStringLiteral("charts");

// CHARTID is missing from this list because CheckChartsTable passes it separately as the key. The
// list is built once, on the first call.
const std::vector<TColumnDef>& ChartColumns() {
    static const std::vector<TColumnDef> columns = JoinColumns({
        {{"LOCID", K::Integer},
         {"LINKID", K::Integer},
         {"ORDERNR", K::Integer},
         {"CHARTNAME", K::Text, 64},
         {"DISPLAYRIGHT", K::Integer},
         {"REFRESHRATE", K::Integer},
         {"FIXEDPERIOD", K::Float},
         {"DISPLAYMODE", K::Integer}},
        MapPlacementColumns(),
        {{"CHARTDESCRIPTION", K::Text, 254}, {"CHARTFILE", K::Blob}},
    });
    return columns;
}

}  // namespace

bool IndexChartsTable(TVardelDatabase* connection, const QString& table) {
    // Only CHARTID is unique, so several charts may share a location, a name or a link.
    return RecreateIndexes(connection, table,
                           {{"ChartKey1", "CHARTID", true},
                            {"ChartKey2", "LOCID"},
                            {"ChartKey3", "CHARTNAME"},
                            {"ChartKey4", "LINKID"}});
}

bool CheckChartsTable(TVardelDatabase* connection) {
    // The columns spelled out in these steps also stand in ChartColumns with the same kind, so new
    // and upgraded tables agree; a new column belongs in both places. The REFRESHRATE step covers
    // a group: DISPLAYMODE and the map placement columns come with it.
    const std::vector<TUpgradeStep> steps = {
        LinkIdUpgradeStep(connection, kCharts, "CHARTID", "ChartKey4"),
        {"FIXEDPERIOD", {{"FIXEDPERIOD", K::Float}}, {}},
        {"ORDERNR", {{"ORDERNR", K::Integer}}, {}},
        {"REFRESHRATE",
         JoinColumns({{{"REFRESHRATE", K::Integer}, {"DISPLAYMODE", K::Integer}}, MapPlacementColumns()}),
         {}},
        DisplayRightUpgradeStep(connection, "CHARTS"),
    };
    return CheckTable(
        connection, kCharts, {"CHARTID"}, ChartColumns(),
        [connection] { return IndexChartsTable(connection, kCharts); }, steps);
}

bool CheckChartParamsTable(TVardelDatabase* connection) {
    return CheckDefinitionParamsTable(connection, "chartparams", "CHARTID", "ChartParKey1");
}

bool CheckChartQueriesTable(TVardelDatabase* connection) {
    const QString table = QStringLiteral("chartqueries");
    const std::vector<TColumnDef> columns = {
        {"QUERYID", K::Integer},    {"QUERYNAME", K::Text, 40}, {"BASETIMEOUT", K::Integer},
        {"DAYTIMEOUT", K::Integer}, {"QUERYDATA", K::Blob},
    };
    const std::vector<TUpgradeStep> steps = {
        {"BASETIMEOUT", {{"BASETIMEOUT", K::Integer}, {"DAYTIMEOUT", K::Integer}}, {}},
    };
    // The index is not unique, so one chart can own several queries. The callback holds references
    // to the local table name and connection, so it must not be kept beyond this call.
    return CheckTable(
        connection, table, {"CHARTID"}, columns,
        [&] { return CreateIndex(connection, table, "ChartQryKey1", "CHARTID", false); }, steps);
}

bool CheckChartSeriesTable(TVardelDatabase* connection) {
    const QString table = QStringLiteral("chartseries");
    // There are no upgrade steps, so a column added to this list later would also need a step to
    // reach existing tables.
    return CheckTable(connection, table, {"CHARTID"}, {{"QUERYID", K::Integer}, {"SERIESNAME", K::Text, 64}},
                      [&] { return CreateIndex(connection, table, "ChartSeriesKey1", "CHARTID", false); },
                      {});
}
