#pragma once

#include <QString>
#include <functional>

class TVardelDatabase;

// New keys are the table's largest key plus one. Several programs write the same
// tables, so an insert that meets a unique-index conflict takes the next key and
// tries again instead of losing the row.

// MAX(keyColumn) + 1 (1 for an empty table), at least `floor`. Throws EDatabaseError.
int NextId(TVardelDatabase* connection, const QString& table, const QString& keyColumn, int floor = 1);

// Runs `insert(id)` with id = NextId(...); when it throws a unique-index conflict, runs
// it again with the next id (a bounded number of times). Returns the id of the insert
// that succeeded; any other failure, or the last conflict, passes to the caller.
int InsertWithNewId(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
                    const std::function<void(int id)>& insert, int floor = 1);

// How many ids an insert tries before the conflict reaches the caller.
inline constexpr int kNewIdAttempts = 20;
