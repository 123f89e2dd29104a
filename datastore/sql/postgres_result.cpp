/*
 * Goes past QtSql to libpq to read the type and text of fields in a result the driver holds, and
 * to send several statements in one message. The field readers borrow the driver's result and
 * answer false when they cannot reach it. The two executing functions work on the raw connection:
 * they first settle a direct reading in progress there, then take and clear their own results,
 * which leaves the connection free for the driver.
 */
#include "datastore/sql/postgres_result.h"

#include "datastore/sql/postgres_libpq.h"
#include "datastore/sql/postgres_types.h"
#include "datastore/sql/postgres_direct_rows.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

namespace postgres_native {

namespace {

// The result still belongs to the query: it must not be cleared here, and the pointer is good only
// while the query keeps that result.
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
    return libpq.ftype(result, column) == kPgTimestampOid;
}

bool FieldText(const QSqlQuery& query, int column, QVariant& text) {
    const TLibpq& libpq = Libpq();
    const PGresult* result = ResultOf(query);
    const int row = query.at();
    // at() is negative before the first row and after the last one, so a query that stands on no
    // row is turned away here as well.
    if (!libpq.getvalue || !result || row < 0 || row >= libpq.ntuples(result) || column < 0 ||
        column >= libpq.nfields(result)) {
        return false;
    }
    if (libpq.getisnull(result, row, column)) {
        text = QVariant();
        return true;
    }
    // Bytes become characters one to one as Latin-1, which fits the digits and signs of a
    // timestamp.
    text = QString::fromLatin1(libpq.getvalue(result, row, column), libpq.getlength(result, row, column));
    return true;
}

namespace {

// False, with the server's error, when the result is a failure.
bool Succeeded(const TLibpq& libpq, const PGresult* result, QSqlError& error) {
    // Any other status counts as a failure, an empty statement's included.
    const int status = libpq.resultStatus(result);
    if (status == kCommandOk || status == kTuplesOk) {
        return true;
    }
    // Null when the error did not come from the server; the error then carries an empty code.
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
    // PQexec discards results still pending on the connection, so the unread rows have to be in
    // memory before it runs.
    SettleDirectReading(connection);
    // The outcome of the last statement run: an error stops the rest.
    PGresult* result = libpq.exec(connection, statements.constData());
    // Without a result there is nothing to ask for an error, so the message comes from the
    // connection.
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
    // Emptied even when nothing runs. A statement failing after `readIndex` leaves the rows
    // already read in place, so the return value has to be checked first.
    rows.clear();
    const TLibpq& libpq = Libpq();
    PGconn* connection = libpq.sendQuery ? ConnectionOf(database) : nullptr;
    if (!connection) {
        return TExecution::Unreachable;
    }
    SettleDirectReading(connection);
    if (!libpq.sendQuery(connection, statements.constData())) {
        error = QSqlError(QString(), QString::fromUtf8(libpq.errorMessage(connection)).trimmed(),
                          QSqlError::ConnectionError);
        return TExecution::Failed;
    }
    // One result per statement; the server runs none after a failure. Every result is
    // taken, so the connection is free again for the driver.
    bool ok = true;
    // Stays false when no result has the number `readIndex`; the call then ends as Failed.
    bool read = false;
    int index = 0;
    // getResult gives null once the message is used up. With "BEGIN; SELECT 1; COMMIT" and
    // `readIndex` 1, index runs over 0, 1 and 2, and the rows come from the SELECT.
    for (PGresult* result = libpq.getResult(connection); result;
         result = libpq.getResult(connection), ++index) {
        // Only the first failure fills `error`; results after it are just cleared.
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
