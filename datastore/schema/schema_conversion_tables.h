#pragma once

#include <QString>

class TVardelDatabase;

// Tables conversiontables and conversiontableitems: device to engineering values.
bool CheckConversionTablesTable(TVardelDatabase* connection);
// Re-creates CnvTabKey1 (CNVTABLEID, unique) and CnvTabKey2 (CNVTABLENAME).
bool IndexConversionTablesTable(TVardelDatabase* connection, const QString& table);

bool CheckConversionTableItemsTable(TVardelDatabase* connection);
// Drops CnvTabItemKey3, then CnvTabItemKey1 on CNVTABLEID,DEVVALUE and CnvTabItemKey2
// on CNVTABLEID,ENGVALUE.
bool IndexConversionTableItemsTable(TVardelDatabase* connection, const QString& table);
