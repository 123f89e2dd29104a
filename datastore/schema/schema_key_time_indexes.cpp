/*
 * Builds the two index definitions for a table of rows per id and time; the id leads the first, so
 * one id's rows can be read in time order.
 */
#include "datastore/schema/schema_key_time_indexes.h"

#include "datastore/sql/connection.h"
#include "datastore/schema/schema_table_check.h"

bool RecreateKeyAndTimeIndexes(TVardelDatabase* connection, const QString& table, const QString& key1Name,
                               const QString& key2Name, const QString& idColumn, const QString& timeColumn) {
    return RecreateIndexes(connection, table,
                           {{key1Name, idColumn + QLatin1Char(',') + timeColumn},
                            {key2Name, timeColumn}});
}
