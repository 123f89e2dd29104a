/*
 * Checks the activity log and digital assets tables and indexes them in one of two layouts, chosen
 * by the connection's dialect. On SQLite the indexes have one column each, while other databases
 * get composite ones beside the shared single-column ones. Both checks pass their index function
 * to CheckTable as the finishing callback.
 */
#include "datastore/schema/schema_logs_assets.h"

#include "datastore/sql/connection.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_linked_items.h"
#include "datastore/schema/schema_table_check.h"

namespace {

using K = TColumnKind;

const QString kActivityLog = QStringLiteral("activitylog");
const QString kDigitalAssets = QStringLiteral("DigitalAssets");

}  // namespace

bool IndexActivityLogTable(TVardelDatabase* connection, const QString& table) {
    // ActLogKey3 exists only in the file database's layout.
    DropIndex(connection, table, "ActLogKey3");
    // The time index belongs to both layouts; if it fails, the others are not tried.
    if (!RecreateIndex(connection, table, "ActLogKey1", "TIMEOFACTIVITY", false))
        return false;
    if (connection->Dialect != kDialectSQLite)
        return RecreateIndex(connection, table, "ActLogKey2", "ACTIVITYTYPE,ACTIVITYITEMID,TIMEOFACTIVITY",
                             false);
    // ActLogKey2 may still exist in either layout and is re-created, while ActLogKey3 was dropped
    // above and only needs creating.
    return RecreateIndex(connection, table, "ActLogKey2", "ACTIVITYITEMID", false) &&
           CreateIndex(connection, table, "ActLogKey3", "ACTIVITYTYPE", false);
}

// There is no separate id column: ACTIVITYTYPE is passed as the key column, and the indexes are
// made without uniqueness, since many activities share a type.
bool CheckActivityLogTable(TVardelDatabase* connection) {
    return CheckTable(connection, kActivityLog, {"ACTIVITYTYPE"},
                      {{"ACTIVITYITEMID", K::Integer}, {"TIMEOFACTIVITY", K::DateTime}},
                      [connection] { return IndexActivityLogTable(connection, kActivityLog); }, {});
}

bool IndexDigitalAssetsTable(TVardelDatabase* connection, const QString& table) {
    // AssetKey4 exists only in the file database's layout.
    DropIndex(connection, table, "AssetKey4");
    if (!RecreateIndex(connection, table, "AssetKey1", "TIMEOFASSET", false))
        return false;
    bool layoutMade = false;
    if (connection->Dialect == kDialectSQLite) {
        // The && stops at the first failure, and a false layoutMade also skips AssetKey5 at the
        // end.
        layoutMade = RecreateIndexes(connection, table, {{"AssetKey2", "ASSETID"}, {"AssetKey3", "LOCID"}}) &&
                     CreateIndex(connection, table, "AssetKey4", "ASSETNAME", false);
    } else {
        // LOCID leads both indexes, so one location's assets can be found by name or read in time
        // order.
        layoutMade = RecreateIndexes(connection, table,
                                     {{"AssetKey2", "LOCID,ASSETNAME"}, {"AssetKey3", "LOCID,TIMEOFASSET"}});
    }
    // The upgrade step below makes this same index for tables that lacked LINKID, so name and
    // column must agree. It is not unique because several assets may link to one row.
    return layoutMade && RecreateIndex(connection, table, "AssetKey5", "LINKID", false);
}

bool CheckDigitalAssetsTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns = JoinColumns({
        {{"LOCID", K::Integer},
         {"LINKID", K::Integer},
         {"ORDERNR", K::Integer},
         {"ASSETNAME", K::Text, 64},
         {"DISPLAYMODE", K::Integer},
         {"DISPLAYRIGHT", K::Integer}},
        MapPlacementColumns(),
        {{"TIMEOFASSET", K::DateTime},
         {"CONTENTTYPE", K::Text, 254},
         {"DESCRIPTION", K::Text, 254},
         {"ASSETDATA", K::Blob}},
    });
    const std::vector<TUpgradeStep> steps = {
        LinkIdUpgradeStep(connection, kDigitalAssets, "ASSETID", "AssetKey5"),
    };
    return CheckTable(
        connection, kDigitalAssets, {"ASSETID"}, columns,
        [connection] { return IndexDigitalAssetsTable(connection, kDigitalAssets); }, steps);
}
