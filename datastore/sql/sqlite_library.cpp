#include "datastore/sql/sqlite_library.h"

#include <dlfcn.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

namespace {

template <class T>
void Resolve(void* library, const char* name, T& function) {
    function = reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

const TSqliteLibrary& TSqliteLibrary::Get() {
    static const TSqliteLibrary library = [] {
        TSqliteLibrary found;
        if (void* handle = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            Resolve(handle, "sqlite3_create_function_v2", found.createFunction);
            Resolve(handle, "sqlite3_value_type", found.valueType);
            Resolve(handle, "sqlite3_value_double", found.valueDouble);
            Resolve(handle, "sqlite3_result_double", found.resultDouble);
            Resolve(handle, "sqlite3_result_null", found.resultNull);
            Resolve(handle, "sqlite3_total_changes", found.totalChanges);
            Resolve(handle, "sqlite3_file_control", found.fileControl);
        }
        return found;
    }();
    return library;
}

sqlite3* SqliteHandle(const QSqlDatabase& database) {
    const QSqlDriver* driver = database.driver();
    const QVariant handle = driver && database.isOpen() ? driver->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}
