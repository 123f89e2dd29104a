/*
 * Rewrites the opening of null-replacing calls by regular expression and leaves their arguments
 * untouched.
 */
#include "desktop/chartsreports/archives/sql_null_function.h"

#include <QRegularExpression>

QString AdaptNullFunctionCalls(const QString& sql, int dialect) {
    static const QRegularExpression kNullCallsToCoalesce(QStringLiteral("\\b(?:NVL|ISNULL)\\s*\\("),
                                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kIsNullCallsToNvl(QStringLiteral("\\bISNULL\\s*\\("),
                                                      QRegularExpression::CaseInsensitiveOption);
    QString result = sql;
    // The match includes the blanks and the parenthesis: isnull (A, 0) becomes NVL(A, 0) here and
    // COALESCE(A, 0) for every other dialect.
    if (dialect == 3) {
        result.replace(kIsNullCallsToNvl, QStringLiteral("NVL("));
    } else {
        result.replace(kNullCallsToCoalesce, QStringLiteral("COALESCE("));
    }
    return result;
}
