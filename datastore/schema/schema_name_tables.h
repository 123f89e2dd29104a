#pragma once

#include <QString>

class TVardelDatabase;

// Tables nametables and nametableitems: names for values (ranges, single values, bits).
bool CheckNameTablesTable(TVardelDatabase* connection);
// Re-creates NameTabKey1 (NAMETABLEID, unique) and NameTabKey2 (NAMETABLENAME).
bool IndexNameTablesTable(TVardelDatabase* connection, const QString& table);

bool CheckNameTableItemsTable(TVardelDatabase* connection);
// Drops NameTabItemKey3, then NameTabItemKey1 on NAMETABLEID,FROMVALUE and
// NameTabItemKey2 on NAMETABLEID,TOVALUE.
bool IndexNameTableItemsTable(TVardelDatabase* connection, const QString& table);
