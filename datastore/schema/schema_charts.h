#pragma once

#include <QString>

class TVardelDatabase;

// Table charts: the chart definitions of the locations. An existing table runs the
// upgrade chain (LINKID, FIXEDPERIOD, ORDERNR, map instrument, DISPLAYRIGHT).
bool CheckChartsTable(TVardelDatabase* connection);
// Re-creates ChartKey1 (CHARTID, unique), ChartKey2 (LOCID), ChartKey3 (CHARTNAME)
// and ChartKey4 (LINKID).
bool IndexChartsTable(TVardelDatabase* connection, const QString& table);

// The parts of a chart definition; each gets its one index (on CHARTID) at creation.
bool CheckChartParamsTable(TVardelDatabase* connection);
bool CheckChartQueriesTable(TVardelDatabase* connection);
bool CheckChartSeriesTable(TVardelDatabase* connection);
