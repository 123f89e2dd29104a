#pragma once

#include <QString>
#include <stdexcept>

class QSqlError;

// The exception every failing statement, open or field access of the data store throws;
// what() holds the message as UTF-8.
// Callers that report through the connection's LastError put Message() into their text.
class EDatabaseError : public std::runtime_error {
public:
    enum TKind {
        ekOther,
        ekUniqueViolation,  // an insert or update met a unique index
        ekTimeout,          // the command time-out ended the statement
        ekConnection,       // the connection is closed or was lost
    };

    explicit EDatabaseError(const QString& message, TKind kind = ekOther);
    // From a QtSql error: the database's own text when there is one, else the driver's.
    static EDatabaseError FromSqlError(const QSqlError& error, const QString& fallback = QString());

    const QString& Message() const { return message_; }
    TKind Kind() const { return kind_; }
    bool IsUniqueViolation() const { return kind_ == ekUniqueViolation; }

private:
    QString message_;
    TKind kind_;
};
