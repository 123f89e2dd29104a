#include "datastore/sql/query_sqlite.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <chrono>

namespace sqlite_native {

namespace {

using ProgressHandlerFn = void (*)(sqlite3*, int, int (*)(void*), void*);
using ColumnDecltypeFn = const char* (*)(sqlite3_stmt*, int);

struct Api {
    ProgressHandlerFn progressHandler = nullptr;
    ColumnDecltypeFn columnDecltype = nullptr;
};

// Looked up in the SQLite library that the driver loaded (never a second copy);
// only once the driver has been loaded, so callers ask after an open.
const Api& Functions() {
    static const Api api = [] {
        Api found;
        if (void* library = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            found.progressHandler =
                reinterpret_cast<ProgressHandlerFn>(dlsym(library, "sqlite3_progress_handler"));
            found.columnDecltype =
                reinterpret_cast<ColumnDecltypeFn>(dlsym(library, "sqlite3_column_decltype"));
        }
        return found;
    }();
    return api;
}

int CheckDeadline(void* data) {
    const qint64 deadline = static_cast<const std::atomic<qint64>*>(data)->load(std::memory_order_relaxed);
    return deadline > 0 && SteadyNowMs() > deadline ? 1 : 0;
}

template <class T>
T HandleOf(const QVariant& handle, const char* typeName) {
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0) {
        return nullptr;
    }
    return *static_cast<const T*>(handle.data());
}

}  // namespace

qint64 SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool InstallDeadline(QSqlDatabase& database, const std::atomic<qint64>* deadlineMs) {
    sqlite3* handle = HandleOf<sqlite3*>(database.driver()->handle(), "sqlite3*");
    const Api& api = Functions();
    if (!handle || !api.progressHandler) {
        return false;
    }
    // Checked every few thousand virtual machine steps: cheap, and soon enough.
    api.progressHandler(handle, 4000, &CheckDeadline, const_cast<std::atomic<qint64>*>(deadlineMs));
    return true;
}

QString DeclaredColumnType(const QSqlQuery& query, int column) {
    const QSqlResult* result = query.result();
    const Api& api = Functions();
    if (!result || !api.columnDecltype) {
        return QString();
    }
    sqlite3_stmt* statement = HandleOf<sqlite3_stmt*>(result->handle(), "sqlite3_stmt*");
    if (!statement) {
        return QString();
    }
    return QString::fromUtf8(api.columnDecltype(statement, column));
}

}  // namespace sqlite_native
