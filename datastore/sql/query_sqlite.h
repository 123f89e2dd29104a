#pragma once

#include <QString>
#include <atomic>

class QSqlDatabase;
class QSqlQuery;

// What QtSql does not offer for SQLite, taken from the very SQLite library its driver
// uses: the statement time-out and the declared types of result columns.
namespace sqlite_native {

// Makes a running statement of the open connection stop (SQLITE_INTERRUPT) once the
// steady-clock time in milliseconds held by `deadlineMs` has passed (0 = no limit).
// `deadlineMs` must outlive the connection. False when the hook is not available.
bool InstallDeadline(QSqlDatabase& database, const std::atomic<qint64>* deadlineMs);

// Milliseconds of the steady clock, the time base of InstallDeadline.
qint64 SteadyNowMs();

// The declared type of a result column ("DATETIME", "FLOAT", ...); empty for an
// expression or when unknown.
QString DeclaredColumnType(const QSqlQuery& query, int column);

}  // namespace sqlite_native
