#pragma once

#include <QString>

class TVardelDatabase;

// Table reports: the report definitions of the locations with their delivery schedule.
// An existing table runs the upgrade chain from HOSTID up to LINKID.
bool CheckReportsTable(TVardelDatabase* connection);
// Re-creates ReportKey1 (REPORTID, unique) to ReportKey6 (LINKID).
bool IndexReportsTable(TVardelDatabase* connection, const QString& table);

// The parts of a report definition; each gets its one index (on REPORTID) at creation.
bool CheckReportParamsTable(TVardelDatabase* connection);
bool CheckReportQueriesTable(TVardelDatabase* connection);

// Table reporthosts: where scheduled reports are delivered.
bool CheckReportHostsTable(TVardelDatabase* connection);
// Re-creates ReportHostKey1 (HOSTID, unique) and RepprtHostKey2 (HOSTNAME): the second
// name is stored in existing databases as spelled here.
bool IndexReportHostsTable(TVardelDatabase* connection, const QString& table);
