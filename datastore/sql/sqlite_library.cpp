/*
 * Looks up C functions of the SQLite library already loaded in the process and gets the native
 * handles behind QtSql objects. TSqliteLibrary::Get() fills one table of function pointers with
 * dlsym, and later calls return that same table. The first call therefore has to come after the
 * driver has loaded the library: made earlier, it fixes a table of null pointers for the rest of
 * the process.
 */
#include "datastore/sql/sqlite_library.h"

#include <dlfcn.h>

#include <mutex>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

namespace {

template <class T>
void Resolve(void* library, const char* name, T& function) {
    // T comes from the member passed in, so the cast follows that member's declared signature.
    function = reinterpret_cast<T>(dlsym(library, name));
}

// What a QtSql handle() holds when it is of that type; null otherwise.
template <class T>
T NativeHandle(const QVariant& handle, const char* typeName) {
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0) {
        return nullptr;
    }
    // The variant holds the pointer itself, so constData() is the address of a pointer and is
    // dereferenced once. The type name check above is what makes the cast valid.
    return *static_cast<const T*>(handle.constData());
}

}  // namespace

const TSqliteLibrary& TSqliteLibrary::Get() {
    static const TSqliteLibrary library = [] {
        TSqliteLibrary found;
        // RTLD_NOLOAD gives a handle only if the library is in the process already. This handle is
        // not closed, which keeps the library loaded for as long as the table points into it.
        if (void* handle = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            Resolve(handle, "sqlite3_create_function_v2", found.createFunction);
            Resolve(handle, "sqlite3_value_type", found.valueType);
            Resolve(handle, "sqlite3_value_double", found.valueDouble);
            Resolve(handle, "sqlite3_result_double", found.resultDouble);
            Resolve(handle, "sqlite3_result_null", found.resultNull);
            Resolve(handle, "sqlite3_total_changes", found.totalChanges);
            Resolve(handle, "sqlite3_file_control", found.fileControl);
            Resolve(handle, "sqlite3_progress_handler", found.progressHandler);
            Resolve(handle, "sqlite3_column_decltype", found.columnDecltype);
            Resolve(handle, "sqlite3_prepare_v2", found.prepareV2);
            Resolve(handle, "sqlite3_bind_null", found.bindNull);
            Resolve(handle, "sqlite3_bind_int64", found.bindInt64);
            Resolve(handle, "sqlite3_bind_double", found.bindDouble);
            Resolve(handle, "sqlite3_bind_text", found.bindText);
            Resolve(handle, "sqlite3_bind_blob", found.bindBlob);
            Resolve(handle, "sqlite3_step", found.step);
            Resolve(handle, "sqlite3_finalize", found.finalize);
            Resolve(handle, "sqlite3_reset", found.reset);
            Resolve(handle, "sqlite3_clear_bindings", found.clearBindings);
            Resolve(handle, "sqlite3_column_count", found.columnCount);
            Resolve(handle, "sqlite3_column_name", found.columnName);
            Resolve(handle, "sqlite3_column_type", found.columnType);
            Resolve(handle, "sqlite3_column_int64", found.columnInt64);
            Resolve(handle, "sqlite3_column_double", found.columnDouble);
            Resolve(handle, "sqlite3_column_text", found.columnText);
            Resolve(handle, "sqlite3_column_blob", found.columnBlob);
            Resolve(handle, "sqlite3_column_bytes", found.columnBytes);
            Resolve(handle, "sqlite3_errmsg", found.errmsg);
            Resolve(handle, "sqlite3_extended_errcode", found.extendedErrcode);
            Resolve(handle, "sqlite3_changes", found.changes);
            Resolve(handle, "sqlite3_db_handle", found.dbHandle);
            Resolve(handle, "sqlite3_set_authorizer", found.setAuthorizer);
            Resolve(handle, "sqlite3_interrupt", found.interrupt);
            Resolve(handle, "sqlite3_limit", found.limit);
        }
        return found;
    }();
    return library;
}

bool TSqliteLibrary::ReadsDirectly() const {
    // Lists the functions TSqliteDirectRows calls; another one used there has to be added here, or
    // it could be called through a null pointer.
    return prepareV2 && bindNull && bindInt64 && bindDouble && bindText && bindBlob && step && finalize && reset &&
           clearBindings &&
           columnCount && columnName && columnType && columnInt64 && columnDouble && columnText && columnBlob &&
           columnBytes && columnDecltype && errmsg && extendedErrcode;
}

void DisableSqliteMemoryStatistics() {
    static std::once_flag once;
    // The one run is used up even when the library is not loaded yet; a later call then does
    // nothing.
    std::call_once(once, [] {
        void* handle = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) return;
        using TConfig = int (*)(int, ...);
        // sqlite3_config takes variable arguments, and the pointer type has to say so for the call
        // to pass them correctly.
        if (auto config = reinterpret_cast<TConfig>(dlsym(handle, "sqlite3_config"))) {
            // SQLITE_MISUSE once the library is initialised already: nothing changes then.
            config(SQLITE_CONFIG_MEMSTATUS, 0);
        }
        // Gives back the reference taken above; the driver's own keeps the library loaded.
        dlclose(handle);
    });
}

sqlite3* SqliteHandle(const QSqlDatabase& database) {
    const QSqlDriver* driver = database.driver();
    // The driver keeps ownership of the handle, which is valid while the connection stays open.
    return driver && database.isOpen() ? NativeHandle<sqlite3*>(driver->handle(), "sqlite3*") : nullptr;
}

sqlite3_stmt* SqliteStatement(const QSqlQuery& query) {
    const QSqlResult* result = query.result();
    return result ? NativeHandle<sqlite3_stmt*>(result->handle(), "sqlite3_stmt*") : nullptr;
}
