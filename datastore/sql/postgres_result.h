#pragma once

#include <QVariant>
#include <vector>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

// What QtSql does not offer for PostgreSQL, taken from the very libpq its driver uses.
// The driver turns a `timestamp` (without time zone) into a local QDateTime, which does
// not exist for a wall-clock time in the hour skipped when clocks go forward: such a
// column is read as its text instead, so every stored time reads back as stored.
namespace postgres_native {

// True when the column of the open result is a `timestamp` without time zone.
bool IsWallClockTimestamp(const QSqlQuery& query, int column);

// The text of the field in the query's current row ("2026-03-29 02:30:00"); a null
// QVariant for NULL. False when the result is not reachable (the caller then reads the
// driver's value).
bool FieldText(const QSqlQuery& query, int column, QVariant& text);

enum class TExecution { Done, Failed, Unreachable };

// Runs `statements` (separated by ";") as one message to the server on the connection:
// one round trip for all. The driver would report only the first statement's outcome.
// Failed, with the server's error in `error`, when one of them fails (those after it do
// not run); Unreachable when libpq or the connection cannot be reached (nothing ran).
TExecution ExecuteAll(const QSqlDatabase& database, const QByteArray& statements, QSqlError& error);

// The same, also handing back the rows of statement `readIndex` (counted from 0), each
// field as its text and NULL as a null QVariant.
TExecution ExecuteAllReading(const QSqlDatabase& database, const QByteArray& statements, int readIndex,
                             std::vector<std::vector<QVariant>>& rows, QSqlError& error);

}  // namespace postgres_native
