#include "datastore/sql/postgres_result.h"

#include <dlfcn.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

namespace postgres_native {

namespace {

// libpq's own types, as its functions take them (only reached through dlsym: the
// driver loads the library).
struct pg_result;
using PGresult = pg_result;
struct pg_conn;
using PGconn = pg_conn;
using Oid = unsigned int;

// ExecStatusType values of a statement that succeeded, and PG_DIAG_SQLSTATE.
constexpr int kCommandOk = 1;
constexpr int kTuplesOk = 2;
constexpr int kSqlStateField = 'C';

// The type oid of `timestamp without time zone`.
constexpr Oid kTimestampOid = 1114;

struct TLibpq {
    Oid (*ftype)(const PGresult*, int) = nullptr;
    char* (*getvalue)(const PGresult*, int, int) = nullptr;
    int (*getisnull)(const PGresult*, int, int) = nullptr;
    int (*getlength)(const PGresult*, int, int) = nullptr;
    int (*ntuples)(const PGresult*) = nullptr;
    int (*nfields)(const PGresult*) = nullptr;
    PGresult* (*exec)(PGconn*, const char*) = nullptr;
    int (*resultStatus)(const PGresult*) = nullptr;
    char* (*resultErrorMessage)(const PGresult*) = nullptr;
    char* (*resultErrorField)(const PGresult*, int) = nullptr;
    char* (*errorMessage)(const PGconn*) = nullptr;
    void (*clear)(PGresult*) = nullptr;
    int (*sendQuery)(PGconn*, const char*) = nullptr;
    PGresult* (*getResult)(PGconn*) = nullptr;

    bool Complete() const {
        return ftype && getvalue && getisnull && getlength && ntuples && nfields && exec && resultStatus &&
               resultErrorMessage && resultErrorField && errorMessage && clear && sendQuery && getResult;
    }
};

template <class T>
void Resolve(void* library, const char* name, T& function) {
    function = reinterpret_cast<T>(dlsym(library, name));
}

// Looked up in the libpq that the driver loaded (never a second copy); only once the
// driver has been loaded, so callers ask after an open.
const TLibpq& Libpq() {
    static const TLibpq library = [] {
        TLibpq found;
        if (void* handle = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD)) {
            Resolve(handle, "PQftype", found.ftype);
            Resolve(handle, "PQgetvalue", found.getvalue);
            Resolve(handle, "PQgetisnull", found.getisnull);
            Resolve(handle, "PQgetlength", found.getlength);
            Resolve(handle, "PQntuples", found.ntuples);
            Resolve(handle, "PQnfields", found.nfields);
            Resolve(handle, "PQexec", found.exec);
            Resolve(handle, "PQresultStatus", found.resultStatus);
            Resolve(handle, "PQresultErrorMessage", found.resultErrorMessage);
            Resolve(handle, "PQresultErrorField", found.resultErrorField);
            Resolve(handle, "PQerrorMessage", found.errorMessage);
            Resolve(handle, "PQclear", found.clear);
            Resolve(handle, "PQsendQuery", found.sendQuery);
            Resolve(handle, "PQgetResult", found.getResult);
        }
        return found.Complete() ? found : TLibpq{};
    }();
    return library;
}

const PGresult* ResultOf(const QSqlQuery& query) {
    const QSqlResult* result = query.result();
    const QVariant handle = result ? result->handle() : QVariant();
    // The driver names the type by libpq's struct.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_result*") != 0 && qstrcmp(handle.typeName(), "PGresult*") != 0)) {
        return nullptr;
    }
    return *static_cast<const PGresult* const*>(handle.constData());
}

}  // namespace

bool IsWallClockTimestamp(const QSqlQuery& query, int column) {
    const TLibpq& libpq = Libpq();
    const PGresult* result = ResultOf(query);

    if (!libpq.ftype || !result || column < 0 || column >= libpq.nfields(result)) {
        return false;
    }
    return libpq.ftype(result, column) == kTimestampOid;
}

bool FieldText(const QSqlQuery& query, int column, QVariant& text) {
    const TLibpq& libpq = Libpq();
    const PGresult* result = ResultOf(query);
    const int row = query.at();
    if (!libpq.getvalue || !result || row < 0 || row >= libpq.ntuples(result) || column < 0 ||
        column >= libpq.nfields(result)) {
        return false;
    }
    if (libpq.getisnull(result, row, column)) {
        text = QVariant();
        return true;
    }
    text = QString::fromLatin1(libpq.getvalue(result, row, column), libpq.getlength(result, row, column));
    return true;
}

namespace {

PGconn* ConnectionOf(const QSqlDatabase& database) {
    const QSqlDriver* driver = database.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)) {
        return nullptr;
    }
    return *static_cast<PGconn* const*>(handle.constData());
}

// False, with the server's error, when the result is a failure.
bool Succeeded(const TLibpq& libpq, const PGresult* result, QSqlError& error) {
    const int status = libpq.resultStatus(result);
    if (status == kCommandOk || status == kTuplesOk) {
        return true;
    }
    const char* state = libpq.resultErrorField(result, kSqlStateField);
    error = QSqlError(QString(), QString::fromUtf8(libpq.resultErrorMessage(result)).trimmed(),
                      QSqlError::StatementError, state ? QString::fromLatin1(state) : QString());
    return false;
}

}  // namespace

TExecution ExecuteAll(const QSqlDatabase& database, const QByteArray& statements, QSqlError& error) {
    const TLibpq& libpq = Libpq();
    PGconn* connection = libpq.exec ? ConnectionOf(database) : nullptr;
    if (!connection) {
        return TExecution::Unreachable;
    }
    // The outcome of the last statement run: an error stops the rest.
    PGresult* result = libpq.exec(connection, statements.constData());
    if (!result) {
        error = QSqlError(QString(), QString::fromUtf8(libpq.errorMessage(connection)).trimmed(),
                          QSqlError::ConnectionError);
        return TExecution::Failed;
    }
    const bool ok = Succeeded(libpq, result, error);
    libpq.clear(result);
    return ok ? TExecution::Done : TExecution::Failed;
}

TExecution ExecuteAllReading(const QSqlDatabase& database, const QByteArray& statements, int readIndex,
                             std::vector<std::vector<QVariant>>& rows, QSqlError& error) {
    rows.clear();
    const TLibpq& libpq = Libpq();
    PGconn* connection = libpq.sendQuery ? ConnectionOf(database) : nullptr;
    if (!connection) {
        return TExecution::Unreachable;
    }
    if (!libpq.sendQuery(connection, statements.constData())) {
        error = QSqlError(QString(), QString::fromUtf8(libpq.errorMessage(connection)).trimmed(),
                          QSqlError::ConnectionError);
        return TExecution::Failed;
    }
    // One result per statement; the server runs none after a failure. Every result is
    // taken, so the connection is free again for the driver.
    bool ok = true;
    bool read = false;
    int index = 0;
    for (PGresult* result = libpq.getResult(connection); result;
         result = libpq.getResult(connection), ++index) {
        if (ok && !Succeeded(libpq, result, error)) {
            ok = false;
        } else if (ok && index == readIndex) {
            read = true;
            const int columns = libpq.nfields(result);
            for (int row = 0; row < libpq.ntuples(result); ++row) {
                std::vector<QVariant> fields(static_cast<std::size_t>(columns));
                for (int column = 0; column < columns; ++column) {
                    if (!libpq.getisnull(result, row, column)) {
                        fields[static_cast<std::size_t>(column)] = QString::fromLatin1(
                            libpq.getvalue(result, row, column), libpq.getlength(result, row, column));
                    }
                }
                rows.push_back(std::move(fields));
            }
        }
        libpq.clear(result);
    }
    if (ok && !read) {
        // The connection failed on the way (no result for the statement).
        error = QSqlError(QString(), QString::fromUtf8(libpq.errorMessage(connection)).trimmed(),
                          QSqlError::ConnectionError);
        ok = false;
    }
    return ok ? TExecution::Done : TExecution::Failed;
}

}  // namespace postgres_native
