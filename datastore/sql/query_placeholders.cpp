/*
 * Splits an SQL text at its ":name" markers in one pass from left to right. Plain text gathers in
 * a buffer that is flushed as a piece when a parameter is met and once more at the end, so the
 * pieces keep the order of the source. Parameter pieces hold an index into the list of names.
 */
#include "datastore/sql/query_placeholders.h"

namespace {

// A digit cannot start a name, so ":30" stays text.
bool IsNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Index behind the end of a literal or quoted name that starts at `i` with `close`.
qsizetype SkipQuoted(const QString& sql, qsizetype i, QChar close) {
    const qsizetype n = sql.size();
    ++i;
    while (i < n) {
        // Brackets have no doubled form here: in "[a]]" the name ends at the first "]".
        if (sql[i] == close) {
            // A doubled closing character stands for itself.
            if (i + 1 < n && sql[i + 1] == close && close != QLatin1Char(']')) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    // Without a closing character the rest of the text counts as quoted, so no marker is found in
    // it.
    return n;
}

}  // namespace

TParsedSql ParseNamedParameters(const QString& sql) {
    TParsedSql parsed;
    QString text;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto flushText = [&] {
        if (!text.isEmpty()) {
            parsed.pieces.append({text, -1});
            text.clear();
        }
    };
    while (i < n) {
        const QChar c = sql[i];
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            end = SkipQuoted(sql, i, c);
        } else if (c == QLatin1Char('[')) {
            end = SkipQuoted(sql, i, QLatin1Char(']'));
        } else if ((c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) ||
                   (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*'))) {
            // Comments are dropped: the driver would take a ":word" in them for a marker.
            const bool line = c == QLatin1Char('-');
            end = line ? sql.indexOf(QLatin1Char('\n'), i) : sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : (line ? end : end + 2);
            text += QLatin1Char(' ');
            i = end;
            continue;
        } else if (c == QLatin1Char(':')) {
            if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
                // Both colons are passed at once; otherwise the second one in "x::int" would start
                // a parameter named int.
                end = i + 2;  // a cast, not a parameter
            } else if (i + 1 < n && IsNameStart(sql[i + 1])) {
                end = i + 2;
                while (end < n && IsNameChar(sql[end])) {
                    ++end;
                }
                const QString name = sql.mid(i + 1, end - i - 1);
                int index = -1;
                // In "a = :Id OR b = :ID" both markers get index 0 and share the name "Id".
                for (int k = 0; k < parsed.names.size(); ++k) {
                    if (parsed.names[k].compare(name, Qt::CaseInsensitive) == 0) {
                        index = k;
                        break;
                    }
                }
                if (index < 0) {
                    index = static_cast<int>(parsed.names.size());
                    parsed.names.append(name);
                }
                flushText();
                parsed.pieces.append({QString(), index});
                i = end;
                continue;
            }
        }
        text += QStringView(sql).mid(i, end - i);
        i = end;
    }
    flushText();
    return parsed;
}
