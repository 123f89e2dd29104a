/*
 * Finds libpq's functions at run time in the copy already loaded into the process, and gets the
 * raw connection out of a QtSql connection. The lookup runs once, and its outcome, a full table or
 * one with only null pointers, stays for the life of the process. Code that talks to the server
 * takes the table first and then the connection, and gives up when either is null.
 */
#include "datastore/sql/postgres_libpq.h"

#include <dlfcn.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

namespace postgres_native {

namespace {

template <class T>
void ResolveLibpq(void* library, const char* name, T& function) {
    function = reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

// One name dlsym does not find makes the whole table count as unusable, so a function added to the
// struct has to be added here and in Libpq() too.
bool TLibpq::Complete() const {
    return ftype && fname && getvalue && getisnull && getlength && ntuples && nfields && exec && resultStatus &&
           resultErrorMessage && resultErrorField && errorMessage && clear && sendQuery && sendQueryParams &&
           sendPrepare && sendQueryPrepared && setSingleRowMode && getResult && getCancel && cancel && freeCancel && unescapeBytea && freemem;
}

const TLibpq& Libpq() {
    // A local static is filled once, by the first caller. A call made before libpq is loaded
    // therefore stores the empty table for good.
    static const TLibpq library = [] {
        TLibpq found;
        // Never a second copy: only the one the driver loaded.
        if (void* handle = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD)) {
            ResolveLibpq(handle, "PQftype", found.ftype);
            ResolveLibpq(handle, "PQfname", found.fname);
            ResolveLibpq(handle, "PQgetvalue", found.getvalue);
            ResolveLibpq(handle, "PQgetisnull", found.getisnull);
            ResolveLibpq(handle, "PQgetlength", found.getlength);
            ResolveLibpq(handle, "PQntuples", found.ntuples);
            ResolveLibpq(handle, "PQnfields", found.nfields);
            ResolveLibpq(handle, "PQexec", found.exec);
            ResolveLibpq(handle, "PQresultStatus", found.resultStatus);
            ResolveLibpq(handle, "PQresultErrorMessage", found.resultErrorMessage);
            ResolveLibpq(handle, "PQresultErrorField", found.resultErrorField);
            ResolveLibpq(handle, "PQerrorMessage", found.errorMessage);
            ResolveLibpq(handle, "PQclear", found.clear);
            ResolveLibpq(handle, "PQsendQuery", found.sendQuery);
            ResolveLibpq(handle, "PQsendQueryParams", found.sendQueryParams);
            ResolveLibpq(handle, "PQsendPrepare", found.sendPrepare);
            ResolveLibpq(handle, "PQsendQueryPrepared", found.sendQueryPrepared);
            ResolveLibpq(handle, "PQsetSingleRowMode", found.setSingleRowMode);
            ResolveLibpq(handle, "PQgetResult", found.getResult);
            ResolveLibpq(handle, "PQgetCancel", found.getCancel);
            ResolveLibpq(handle, "PQcancel", found.cancel);
            ResolveLibpq(handle, "PQfreeCancel", found.freeCancel);
            ResolveLibpq(handle, "PQunescapeBytea", found.unescapeBytea);
            ResolveLibpq(handle, "PQfreemem", found.freemem);
        }
        // All or nothing: callers may test one pointer and rely on the others.
        return found.Complete() ? found : TLibpq{};
    }();
    return library;
}

PGconn* ConnectionOf(const QSqlDatabase& database) {
    const QSqlDriver* driver = database.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // The driver names the type by libpq's struct.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)) {
        return nullptr;
    }
    // The variant holds the pointer itself, so constData() is the address of a PGconn*. The type
    // name checked above is what makes this cast valid.
    return *static_cast<PGconn* const*>(handle.constData());
}

}  // namespace postgres_native
