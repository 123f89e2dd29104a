#pragma once

#include <QString>

class TVardelDatabase;

// Copies every row of `table` whose `keyColumn` equals `sourceId` as new rows with the
// key `newId` (below 1: the table's largest key + 1, at least 101 for LOCID). NULL and
// empty-text columns are left out, as are the columns named in `excludedColumns`
// ("NAME1;NAME2;"). With a non-empty `extraColumn` and `extraValue` > 0 that column
// takes `extraValue`. REPORTS schedules of period types 1 to 5 move into the future;
// a DIGITALASSETS "Site picture (" row links to itself. All or nothing: returns the new
// key, or 0 with the reason in the connection's LastError and no row inserted.
int CloneRecord(TVardelDatabase* connection, const QString& table, const QString& keyColumn, int sourceId,
                int newId, const QString& extraColumn, int extraValue, const QString& excludedColumns);
