#pragma once

#include <QString>

class TVardelDatabase;

// The two indexes of a table of rows per id and time (values, comments): the first on
// id,time, the second on the time. Each re-created; false at the first that cannot be
// made.
bool RecreateKeyAndTimeIndexes(TVardelDatabase* connection, const QString& table, const QString& key1Name,
                               const QString& key2Name, const QString& idColumn, const QString& timeColumn);
