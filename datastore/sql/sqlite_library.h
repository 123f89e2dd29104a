#pragma once

#include <sqlite3.h>

class QSqlDatabase;
class QSqlQuery;

// Functions of the SQLite library that the QtSql driver loaded (never a second copy of
// it), for what QtSql does not offer. A member is null when the library lacks it.
struct TSqliteLibrary {
    int (*createFunction)(sqlite3*, const char*, int, int, void*,
                          void (*)(sqlite3_context*, int, sqlite3_value**),
                          void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*),
                          void (*)(void*)) = nullptr;
    int (*valueType)(sqlite3_value*) = nullptr;
    double (*valueDouble)(sqlite3_value*) = nullptr;
    void (*resultDouble)(sqlite3_context*, double) = nullptr;
    void (*resultNull)(sqlite3_context*) = nullptr;
    int (*totalChanges)(sqlite3*) = nullptr;
    int (*fileControl)(sqlite3*, const char*, int, void*) = nullptr;
    void (*progressHandler)(sqlite3*, int, int (*)(void*), void*) = nullptr;
    const char* (*columnDecltype)(sqlite3_stmt*, int) = nullptr;
    // Statements read straight from the library (TSqliteDirectRows), and statements QtSql
    // prepared bound and run here for writes made once per stored value.
    int (*prepareV2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) = nullptr;
    int (*bindNull)(sqlite3_stmt*, int) = nullptr;
    int (*bindInt64)(sqlite3_stmt*, int, sqlite3_int64) = nullptr;
    int (*bindDouble)(sqlite3_stmt*, int, double) = nullptr;
    int (*bindText)(sqlite3_stmt*, int, const char*, int, void (*)(void*)) = nullptr;
    int (*bindBlob)(sqlite3_stmt*, int, const void*, int, void (*)(void*)) = nullptr;
    int (*step)(sqlite3_stmt*) = nullptr;
    int (*finalize)(sqlite3_stmt*) = nullptr;
    int (*reset)(sqlite3_stmt*) = nullptr;
    int (*clearBindings)(sqlite3_stmt*) = nullptr;
    int (*columnCount)(sqlite3_stmt*) = nullptr;
    const char* (*columnName)(sqlite3_stmt*, int) = nullptr;
    int (*columnType)(sqlite3_stmt*, int) = nullptr;
    sqlite3_int64 (*columnInt64)(sqlite3_stmt*, int) = nullptr;
    double (*columnDouble)(sqlite3_stmt*, int) = nullptr;
    const unsigned char* (*columnText)(sqlite3_stmt*, int) = nullptr;
    const void* (*columnBlob)(sqlite3_stmt*, int) = nullptr;
    int (*columnBytes)(sqlite3_stmt*, int) = nullptr;
    const char* (*errmsg)(sqlite3*) = nullptr;
    int (*extendedErrcode)(sqlite3*) = nullptr;
    int (*changes)(sqlite3*) = nullptr;
    sqlite3* (*dbHandle)(sqlite3_stmt*) = nullptr;
    int (*setAuthorizer)(sqlite3*, int (*)(void*, int, const char*, const char*, const char*, const char*),
                         void*) = nullptr;
    void (*interrupt)(sqlite3*) = nullptr;
    int (*limit)(sqlite3*, int, int) = nullptr;

    // True when every function of direct reading was found.
    bool ReadsDirectly() const;
    // True when every function of running a prepared write was found.
    bool CanRunStatements() const {
        return bindInt64 && bindDouble && bindNull && bindText && step && reset && changes && errmsg && dbHandle;
    }

    // Looked up once, after the driver has loaded the library (ask after an open).
    static const TSqliteLibrary& Get();
};

// Turns off SQLite's memory statistics for the whole process: with them on, every
// allocation of every connection takes one global mutex, and parallel readers queue on
// it. Takes effect only before the library's first connection is opened; call it once
// the driver has loaded the library (QSqlDatabase::addDatabase) and before that open.
void DisableSqliteMemoryStatistics();

// The SQLite handle of an open QSQLITE connection; null for any other.
sqlite3* SqliteHandle(const QSqlDatabase& database);
// The SQLite statement behind a query while it is prepared; null otherwise (closing the
// connection finalizes it) and for any other driver.
sqlite3_stmt* SqliteStatement(const QSqlQuery& query);
