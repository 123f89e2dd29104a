#pragma once

#include <QString>

class TVardelDatabase;

// Table activitylog: activities of programs by kind and item.
bool CheckActivityLogTable(TVardelDatabase* connection);
// Drops ActLogKey3, then ActLogKey1 (TIMEOFACTIVITY) and on SQLite ActLogKey2
// (ACTIVITYITEMID) and ActLogKey3 (ACTIVITYTYPE), elsewhere ActLogKey2 on
// ACTIVITYTYPE,ACTIVITYITEMID,TIMEOFACTIVITY.
bool IndexActivityLogTable(TVardelDatabase* connection, const QString& table);

// Table DigitalAssets: pictures and documents of locations. An old table gets LINKID
// with every asset linked to itself.
bool CheckDigitalAssetsTable(TVardelDatabase* connection);
// Drops AssetKey4, then AssetKey1 (TIMEOFASSET); on SQLite AssetKey2 (ASSETID),
// AssetKey3 (LOCID) and AssetKey4 (ASSETNAME), elsewhere AssetKey2 (LOCID,ASSETNAME) and
// AssetKey3 (LOCID,TIMEOFASSET); last AssetKey5 (LINKID).
bool IndexDigitalAssetsTable(TVardelDatabase* connection, const QString& table);
