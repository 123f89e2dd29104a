/*
 * Turns a QtSql error into the exception the data store throws, choosing its text and the kind
 * callers can branch on.
 */
#include "datastore/sql/query_error.h"

#include <QSqlError>

#include "datastore/sql/dialect.h"

EDatabaseError::EDatabaseError(const QString& message, TKind kind)
    : std::runtime_error(message.toStdString()), message_(message), kind_(kind) {}

EDatabaseError EDatabaseError::FromSqlError(const QSqlError& error, const QString& fallback) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) {
        text = error.driverText().trimmed();
    }
    if (text.isEmpty()) {
        text = fallback;
    }
    TKind kind = ekOther;
    // The two statement tests run before the connection test, so an error matching one of them
    // keeps that more specific kind.
    if (::IsUniqueViolation(error)) {
        kind = ekUniqueViolation;
    } else if (IsStatementTimeout(error)) {
        kind = ekTimeout;
    } else if (error.type() == QSqlError::ConnectionError) {
        kind = ekConnection;
    }
    return EDatabaseError(text, kind);
}
