#pragma once

#include <QString>
#include <atomic>

class QSqlDatabase;
class QSqlQuery;

// What QtSql does not offer for SQLite, taken from the very SQLite library its driver
// uses: the statement time-out and the declared types of result columns.
namespace sqlite_native {

// When a running statement of a connection must stop (SQLITE_INTERRUPT): steady-clock
// times in milliseconds (0 = no limit) of the statement and of the stored query's run
// it belongs to, and a stop asked for from another thread.
struct TStatementStop {
    std::atomic<qint64> statementDeadlineMs{0};
    std::atomic<qint64> runDeadlineMs{0};
    std::atomic<bool> stopped{false};
};

// Makes a running statement of the open connection stop as `stop` says. `stop` must
// outlive the connection. False when the hook is not available.
bool InstallDeadline(QSqlDatabase& database, TStatementStop* stop);

// Milliseconds of the steady clock, the time base of InstallDeadline.
qint64 SteadyNowMs();

// The declared type of a result column ("DATETIME", "FLOAT", ...); empty for an
// expression or when unknown.
QString DeclaredColumnType(const QSqlQuery& query, int column);

}  // namespace sqlite_native
