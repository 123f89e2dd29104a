/*
 * Stops overlong SQLite statements and reads the declared types of result columns, through
 * TSqliteLibrary's function pointers, which are tested before use. InstallDeadline registers
 * CheckDeadline, which SQLite then calls while a statement runs to test the shared TStatementStop;
 * its atomics may be changed meanwhile by another thread.
 */
#include "datastore/sql/query_sqlite.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>

#include "datastore/sql/sqlite_library.h"

namespace sqlite_native {

namespace {

// The caller starts `now` at 0 and it is filled on first need, so two deadlines share one clock
// reading and none is taken without a limit.
bool Passed(const std::atomic<qint64>& deadline, qint64& now) {
    const qint64 at = deadline.load(std::memory_order_relaxed);
    if (at <= 0) {
        return false;
    }
    if (now == 0) {
        now = SteadyNowMs();
    }
    return now > at;
}

int CheckDeadline(void* data) {
    const auto* stop = static_cast<const TStatementStop*>(data);
    qint64 now = 0;
    // A result other than 0 makes SQLite end the statement with SQLITE_INTERRUPT.
    return stop->stopped.load(std::memory_order_relaxed) || Passed(stop->statementDeadlineMs, now) ||
                   Passed(stop->runDeadlineMs, now)
               ? 1
               : 0;
}

}  // namespace

qint64 SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool InstallDeadline(QSqlDatabase& database, TStatementStop* stop) {
    sqlite3* handle = SqliteHandle(database);
    const TSqliteLibrary& library = TSqliteLibrary::Get();
    if (!handle || !library.progressHandler) {
        return false;
    }
    // Checked every few thousand virtual machine steps: cheap, and soon enough.
    library.progressHandler(handle, 4000, &CheckDeadline, stop);
    return true;
}

QString DeclaredColumnType(const QSqlQuery& query, int column) {
    const TSqliteLibrary& library = TSqliteLibrary::Get();
    sqlite3_stmt* statement = SqliteStatement(query);
    if (!statement || !library.columnDecltype) {
        return QString();
    }
    // SQLite returns null for an expression, which fromUtf8 turns into a null QString.
    return QString::fromUtf8(library.columnDecltype(statement, column));
}

}  // namespace sqlite_native
