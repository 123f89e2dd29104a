/*
 * Replaces the indexes of an item table by two that both start with the owner column.
 */
#include "datastore/schema/schema_item_table_indexes.h"

#include "datastore/sql/connection.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_table_check.h"

bool IndexItemTable(TVardelDatabase* connection, const QString& table, const TItemTableIndexes& indexes) {
    DropIndex(connection, table, indexes.Key3);
    const QString comma = QStringLiteral(",");
    // The second index is attempted only when the first was created; a failure of the first leaves
    // the old second index in place.
    return RecreateIndex(connection, table, indexes.Key1, indexes.OwnerColumn + comma + indexes.FirstColumn,
                         false) &&
           RecreateIndex(connection, table, indexes.Key2, indexes.OwnerColumn + comma + indexes.SecondColumn,
                         false);
}
