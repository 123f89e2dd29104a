/*
 * Recovers the spelling of a column name that PostgreSQL folded, by searching the SQL text with
 * ever looser patterns.
 */
#include "reportengine/xml/column_spelling.h"

#include <QRegularExpression>

#include "datastore/sql/dialect.h"

namespace {

bool MayBeFolded(const QString& name) {
    static const QRegularExpression folded(QStringLiteral("^[a-z_][a-z0-9_$]*$"));
    return folded.match(name).hasMatch();
}

QString SpellingIn(const QString& sql, const QString& pattern) {
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = expression.match(sql);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

QString ReportColumnName(int dialect, const QString& sql, const QString& name) {
    // The name in double quotes anywhere in the SQL counts as deliberate lower case.
    if (dialect != kDialectPostgreSQL || !MayBeFolded(name) || sql.contains(QLatin1Char('"') + name + QLatin1Char('"'))) {
        return name;
    }
    const QString escaped = QRegularExpression::escape(name);
    QString spelling = SpellingIn(sql, QStringLiteral("\\bAS\\s+(%1)\\b").arg(escaped));
    if (spelling.isEmpty()) {
        // The lookarounds keep id from matching inside TAGID or next to a quote; a dot may precede
        // it, so t.TagId yields TagId.
        spelling = SpellingIn(sql, QStringLiteral("(?<![\\w$\"])(%1)(?![\\w$\"])").arg(escaped));
    }
    return spelling.isEmpty() ? name.toUpper() : spelling;
}
