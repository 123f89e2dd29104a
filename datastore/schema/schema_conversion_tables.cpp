/*
 * Sets up a head table with one row per conversion table and an item table with its value pairs,
 * joined by CNVTABLEID. Each Check function hands its columns to CheckTable with the matching
 * Index function as the callback.
 */
#include "datastore/schema/schema_conversion_tables.h"

#include "datastore/schema/schema_item_table_indexes.h"
#include "datastore/schema/schema_table_check.h"

namespace {

const QString kConversionTables = QStringLiteral("conversiontables");
const QString kConversionTableItems = QStringLiteral("conversiontableitems");

}  // namespace

bool IndexConversionTablesTable(TVardelDatabase* connection, const QString& table) {
    // The identifier is unique but the name is not, so the database itself accepts two conversion
    // tables of the same name.
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("CnvTabKey1"), QStringLiteral("CNVTABLEID"), true},
                            {QStringLiteral("CnvTabKey2"), QStringLiteral("CNVTABLENAME"), false}});
}

bool CheckConversionTablesTable(TVardelDatabase* connection) {
    // The single upgrade step is named after CNVMODE but brings CNVSCRIPT as well, so the two
    // columns are treated as added together.
    return CheckTable(connection, kConversionTables, {QStringLiteral("CNVTABLEID")},
                      {TextColumn(QStringLiteral("CNVTABLENAME"), 64),
                       IntegerColumn(QStringLiteral("CNVMODE")), BlobColumn(QStringLiteral("CNVSCRIPT"))},
                      [connection] { return IndexConversionTablesTable(connection, kConversionTables); },
                      {{QStringLiteral("CNVMODE"),
                        {IntegerColumn(QStringLiteral("CNVMODE")), BlobColumn(QStringLiteral("CNVSCRIPT"))},
                        {}}});
}

bool IndexConversionTableItemsTable(TVardelDatabase* connection, const QString& table) {
    // The order of the names matters: the first index pairs CNVTABLEID with DEVVALUE, the second
    // with ENGVALUE, so values can be looked up in both directions. The third name is only
    // dropped.
    return IndexItemTable(
        connection, table,
        {QStringLiteral("CnvTabItemKey1"), QStringLiteral("CnvTabItemKey2"), QStringLiteral("CnvTabItemKey3"),
         QStringLiteral("CNVTABLEID"), QStringLiteral("DEVVALUE"), QStringLiteral("ENGVALUE")});
}

bool CheckConversionTableItemsTable(TVardelDatabase* connection) {
    return CheckTable(
        connection, kConversionTableItems, {QStringLiteral("CNVTABLEID")},
        {FloatColumn(QStringLiteral("DEVVALUE")), FloatColumn(QStringLiteral("ENGVALUE"))},
        [connection] { return IndexConversionTableItemsTable(connection, kConversionTableItems); }, {});
}
