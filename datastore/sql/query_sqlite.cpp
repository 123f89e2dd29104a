#include "datastore/sql/query_sqlite.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>

#include "datastore/sql/sqlite_library.h"

namespace sqlite_native {

namespace {

int CheckDeadline(void* data) {
    const qint64 deadline = static_cast<const std::atomic<qint64>*>(data)->load(std::memory_order_relaxed);
    return deadline > 0 && SteadyNowMs() > deadline ? 1 : 0;
}

}  // namespace

qint64 SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool InstallDeadline(QSqlDatabase& database, const std::atomic<qint64>* deadlineMs) {
    sqlite3* handle = SqliteHandle(database);
    const TSqliteLibrary& library = TSqliteLibrary::Get();
    if (!handle || !library.progressHandler) {
        return false;
    }
    // Checked every few thousand virtual machine steps: cheap, and soon enough.
    library.progressHandler(handle, 4000, &CheckDeadline, const_cast<std::atomic<qint64>*>(deadlineMs));
    return true;
}

QString DeclaredColumnType(const QSqlQuery& query, int column) {
    const TSqliteLibrary& library = TSqliteLibrary::Get();
    sqlite3_stmt* statement = SqliteStatement(query);
    if (!statement || !library.columnDecltype) {
        return QString();
    }
    return QString::fromUtf8(library.columnDecltype(statement, column));
}

}  // namespace sqlite_native
