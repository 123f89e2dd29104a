/*
 * Checks the name tables and their items, each with its own column list, index function and
 * upgrade steps for CheckTable. The items are tied to their table by NAMETABLEID, which is unique
 * in nametables and repeats in nametableitems.
 */
#include "datastore/schema/schema_name_tables.h"

#include "datastore/schema/schema_item_table_indexes.h"
#include "datastore/schema/schema_table_check.h"

namespace {

const QString kNameTables = QStringLiteral("nametables");
const QString kNameTableItems = QStringLiteral("nametableitems");

}  // namespace

bool IndexNameTablesTable(TVardelDatabase* connection, const QString& table) {
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("NameTabKey1"), QStringLiteral("NAMETABLEID"), true},
                            {QStringLiteral("NameTabKey2"), QStringLiteral("NAMETABLENAME"), false}});
}

// TABLETYPE is in the column list for new tables and in the one upgrade step for older ones; the
// step converts no data.
bool CheckNameTablesTable(TVardelDatabase* connection) {
    return CheckTable(
        connection, kNameTables, {QStringLiteral("NAMETABLEID")},
        {TextColumn(QStringLiteral("NAMETABLENAME"), 64), IntegerColumn(QStringLiteral("TABLETYPE"))},
        [connection] { return IndexNameTablesTable(connection, kNameTables); },
        {{QStringLiteral("TABLETYPE"), {IntegerColumn(QStringLiteral("TABLETYPE"))}, {}}});
}

bool IndexNameTableItemsTable(TVardelDatabase* connection, const QString& table) {
    // The six strings fill TItemTableIndexes by position: three index names, then the owner, first
    // and second column. All are QString, so the compiler would not notice two that were swapped.
    return IndexItemTable(connection, table,
                          {QStringLiteral("NameTabItemKey1"), QStringLiteral("NameTabItemKey2"),
                           QStringLiteral("NameTabItemKey3"), QStringLiteral("NAMETABLEID"),
                           QStringLiteral("FROMVALUE"), QStringLiteral("TOVALUE")});
}

bool CheckNameTableItemsTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns{
        FloatColumn(QStringLiteral("FROMVALUE")),    FloatColumn(QStringLiteral("TOVALUE")),
        TextColumn(QStringLiteral("ITEMCODE"), 32),  TextColumn(QStringLiteral("ITEMNAME"), 64),
        IntegerColumn(QStringLiteral("CNVTABLEID")), FloatColumn(QStringLiteral("DENSITYVALUE")),
        FloatColumn(QStringLiteral("TEMPVALUE")),    FloatColumn(QStringLiteral("CORRVALUE")),
    };
    // The newer step stands first. A table with TEMPVALUE needs neither step, one with only
    // CNVTABLEID gets TEMPVALUE and CORRVALUE, and one with neither marker gets all four columns.
    const std::vector<TUpgradeStep> steps{
        {QStringLiteral("TEMPVALUE"),
         {FloatColumn(QStringLiteral("TEMPVALUE")), FloatColumn(QStringLiteral("CORRVALUE"))},
         {}},
        {QStringLiteral("CNVTABLEID"),
         {IntegerColumn(QStringLiteral("CNVTABLEID")), FloatColumn(QStringLiteral("DENSITYVALUE"))},
         {}},
    };
    return CheckTable(
        connection, kNameTableItems, {QStringLiteral("NAMETABLEID")}, columns,
        [connection] { return IndexNameTableItemsTable(connection, kNameTableItems); }, steps);
}
