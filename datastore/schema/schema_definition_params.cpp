/*
 * Gives the parameter tables of different definitions one common column layout, with table, key
 * column and index name supplied by the caller.
 */
#include "datastore/schema/schema_definition_params.h"

#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_table_check.h"

bool CheckDefinitionParamsTable(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
                                const QString& indexName) {
    using K = TColumnKind;
    const std::vector<TColumnDef> columns = {
        {"PARID", K::Integer},     {"PARNAME", K::Text, 40},         {"PARTYPE", K::Integer},
        {"PARVALUE", K::Text, 64}, {"PARDESCRIPTION", K::Text, 255},
    };
    // The index is not unique, since one definition can have several parameters under the same key
    // value.
    return CheckTable(connection, table, {keyColumn}, columns,
                      [&] { return CreateIndex(connection, table, indexName, keyColumn, false); }, {});
}
