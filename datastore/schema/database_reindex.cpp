/*
 * Re-creates indexes by walking two lists of function pointers. ReindexDatabase runs the data list
 * first with no transaction around it, then the configuration list between BeginTrans and the
 * commit or rollback. RunIndexes serves both parts and stops at the first function that returns
 * false. A rollback covers the configuration part alone, so data indexes made before it stay.
 */
#include "datastore/schema/database_reindex.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query_error.h"
#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_comments.h"
#include "datastore/schema/schema_conversion_tables.h"
#include "datastore/schema/schema_daq_units.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/schema/schema_logs_assets.h"
#include "datastore/schema/schema_name_tables.h"
#include "datastore/schema/schema_params_units.h"
#include "datastore/schema/schema_reports.h"
#include "datastore/schema/schema_tags.h"
#include "datastore/schema/schema_users.h"
#include "datastore/schema/schema_values.h"

namespace {

// An exception from an index function is not caught here but passes on to ReindexDatabase, which
// handles it differently in its two parts. An empty list counts as success.
bool RunIndexes(TVardelDatabase* connection, const std::vector<TTableIndex>& indexes) {
    for (const TTableIndex& index : indexes) {
        if (!index.Index(connection, QString::fromLatin1(index.Table)))
            return false;
    }
    return true;
}

}  // namespace

const std::vector<TTableIndex>& DataTableIndexes() {
    // The order matters on failure, since finished work stays: if Measurements, the last entry,
    // fails, the ten tables before it keep their new indexes.
    static const std::vector<TTableIndex> indexes = {
        {"NameTableItems", IndexNameTableItemsTable},
        {"ConversionTableItems", IndexConversionTableItemsTable},
        {"TagComments", IndexTagCommentsTable},
        {"RecentComments", IndexRecentCommentsTable},
        {"Comments", IndexCommentsTable},
        {"LocationUsers", IndexLocationUsersTable},
        {"ActivityLog", IndexActivityLogTable},
        {"DigitalAssets", IndexDigitalAssetsTable},
        {"OriginalValues", IndexOriginalValuesTable},
        {"RecentValues", IndexRecentValuesTable},
        {"Measurements", IndexMeasurementsTable},
    };
    return indexes;
}

const std::vector<TTableIndex>& ConfigurationTableIndexes() {
    // Here a failure undoes the earlier entries as well: if Reports fails, the six tables before
    // it are rolled back with it.
    static const std::vector<TTableIndex> indexes = {
        {"NameTables", IndexNameTablesTable}, {"ConversionTables", IndexConversionTablesTable},
        {"Locations", IndexLocationsTable},   {"Tags", IndexTagsTable},
        {"Params", IndexParamsTable},         {"Charts", IndexChartsTable},
        {"Reports", IndexReportsTable},       {"ReportHosts", IndexReportHostsTable},
        {"DAQUnits", IndexDAQUnitsTable},
    };
    return indexes;
}

bool ReindexDatabase(TVardelDatabase* connection, bool configurationOnly) {
    try {
        // A failure here returns before the transaction begins, so there is nothing to roll back.
        // With configurationOnly the data list is not run at all.
        if (!configurationOnly && !RunIndexes(connection, DataTableIndexes()))
            return false;
    } catch (const EDatabaseError& error) {
        connection->LastError = error.Message();
        return false;
    }
    // A failing statement inside the transaction is undone alone (the query layer runs
    // it under a savepoint on PostgreSQL), so a missing index does not spoil the rest.
    try {
        // Has its own handler because a transaction that did not begin must not reach the rollback
        // below.
        connection->BeginTrans();
    } catch (const EDatabaseError& error) {
        connection->LastError = error.Message();
        return false;
    }
    // Three ways lead on to the rollback: an index function that returned false, a database error
    // and another standard exception. A commit that returns false leaves directly.
    try {
        // A commit that fails has made nothing, so it is a failure too.
        if (RunIndexes(connection, ConfigurationTableIndexes()))
            return connection->CommitTrans();
    } catch (const EDatabaseError& error) {
        connection->LastError = error.Message();
    } catch (const std::exception& error) {
        connection->LastError = QString::fromLocal8Bit(error.what());
    }
    // Saved before the rollback and put back after it, so the caller sees the first cause whatever
    // the rollback does to LastError.
    const QString failure = connection->LastError;
    try {
        connection->RollbackTrans();
    } catch (const std::exception&) {
        // Nothing more to undo.
    }
    connection->LastError = failure;
    return false;
}
