#include "datastore/sql/read_only_run.h"

// Reads an SQL text the way PostgreSQL's scanner does, far enough to find the ";" that
// end statements. Where the reading cannot be sure (an unterminated literal, an "E'"
// that may belong to a name before it), it reports a further statement: the text is
// then refused rather than run.

namespace {

bool StatementScanNameStart(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool StatementScanNameChar(QChar c) {
    return StatementScanNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$');
}

constexpr qsizetype kStatementScanUnterminated = -1;

// Index behind a '...' literal that opens at `i`; with `backslashEscapes` (E'...') a
// backslash takes the next character as it is.
qsizetype SkipStringLiteral(const QString& sql, qsizetype i, bool backslashEscapes) {
    const qsizetype n = sql.size();
    for (++i; i < n; ++i) {
        if (backslashEscapes && sql[i] == QLatin1Char('\\')) {
            ++i;
        } else if (sql[i] == QLatin1Char('\'')) {
            if (i + 1 < n && sql[i + 1] == QLatin1Char('\'')) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return kStatementScanUnterminated;
}

qsizetype SkipQuotedName(const QString& sql, qsizetype i) {
    const qsizetype n = sql.size();
    for (++i; i < n; ++i) {
        if (sql[i] == QLatin1Char('"')) {
            if (i + 1 < n && sql[i + 1] == QLatin1Char('"')) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return kStatementScanUnterminated;
}

// A '...' literal: an E right before the quote makes it an escape string when the E
// starts a token; after a name or number character it may belong to that token, and
// then a backslash in the literal leaves the reading in doubt.
qsizetype SkipPostgresLiteral(const QString& sql, qsizetype i) {
    const bool prefixedE = i > 0 && (sql[i - 1] == QLatin1Char('E') || sql[i - 1] == QLatin1Char('e'));
    if (!prefixedE) {
        return SkipStringLiteral(sql, i, false);
    }
    if (i < 2 || !StatementScanNameChar(sql[i - 2])) {
        return SkipStringLiteral(sql, i, true);
    }
    const qsizetype end = SkipStringLiteral(sql, i, false);
    if (end == kStatementScanUnterminated || sql.mid(i, end - i).contains(QLatin1Char('\\'))) {
        return kStatementScanUnterminated;
    }
    return end;
}

// A $tag$...$tag$ string opening at `i`; `i` itself when "$" opens none (a parameter
// "$1", a lone "$").
qsizetype SkipDollarQuote(const QString& sql, qsizetype i) {
    const qsizetype n = sql.size();
    qsizetype j = i + 1;
    if (j < n && StatementScanNameStart(sql[j])) {
        while (j < n && StatementScanNameChar(sql[j]) && sql[j] != QLatin1Char('$')) {
            ++j;
        }
    }
    if (j >= n || sql[j] != QLatin1Char('$')) {
        return i;
    }
    const QString delimiter = sql.mid(i, j - i + 1);
    const qsizetype close = sql.indexOf(delimiter, j + 1);
    return close < 0 ? kStatementScanUnterminated : close + delimiter.size();
}

// Comments nest in PostgreSQL.
qsizetype SkipBlockComment(const QString& sql, qsizetype i) {
    const qsizetype n = sql.size();
    int depth = 0;
    while (i < n) {
        if (sql[i] == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            ++depth;
            i += 2;
        } else if (sql[i] == QLatin1Char('*') && i + 1 < n && sql[i + 1] == QLatin1Char('/')) {
            i += 2;
            if (--depth == 0) {
                return i;
            }
        } else {
            ++i;
        }
    }
    return kStatementScanUnterminated;
}

// Where a comment opening at `i` ends ("--" to the line's end, "/* */" nested); `i`
// itself when none opens there.
qsizetype SkipComment(const QString& sql, qsizetype i) {
    const qsizetype n = sql.size();
    const QChar next = i + 1 < n ? sql[i + 1] : QChar();
    if (sql[i] == QLatin1Char('-') && next == QLatin1Char('-')) {
        while (i < n && sql[i] != QLatin1Char('\n') && sql[i] != QLatin1Char('\r')) {
            ++i;
        }
        return i;
    }
    return sql[i] == QLatin1Char('/') && next == QLatin1Char('*') ? SkipBlockComment(sql, i) : i;
}

// Where a literal opening at `i` ends ('...', E'...', $tag$...$tag$); `i` itself when
// none opens there.
qsizetype SkipLiteral(const QString& sql, qsizetype i) {
    if (sql[i] == QLatin1Char('\'')) {
        return SkipPostgresLiteral(sql, i);
    }
    if (sql[i] == QLatin1Char('$') && (i == 0 || !StatementScanNameChar(sql[i - 1]))) {
        return SkipDollarQuote(sql, i);
    }
    return i;
}

}  // namespace

bool HoldsFurtherStatement(const QString& sql) {
    const qsizetype n = sql.size();
    bool afterSemicolon = false;
    qsizetype i = 0;
    while (i < n) {
        if (sql[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype comment = SkipComment(sql, i);
        if (comment != i) {
            if (comment == kStatementScanUnterminated) {
                return afterSemicolon;
            }
            i = comment;
            continue;
        }
        if (afterSemicolon) {
            return true;
        }
        qsizetype end = SkipLiteral(sql, i);
        if (sql[i] == QLatin1Char(';')) {
            afterSemicolon = true;
        } else if (sql[i] == QLatin1Char('"')) {
            end = SkipQuotedName(sql, i);
        }
        if (end == kStatementScanUnterminated) {
            return true;
        }
        i = end == i ? i + 1 : end;
    }
    return false;
}

namespace {

// Functions whose effect outlives the read-only transaction or reaches beyond it:
// session advisory locks (the history writers' locks live in the same key space),
// signals to other sessions, settings, functions that run an SQL text of their own
// (which no check of this text could see into), and what a superuser connection could
// reach: server files, large objects, replication slots, statistics, the server itself.
bool ReachesBeyondTheRun(const QString& name) {
    static const QStringList prefixes = {
        QStringLiteral("pg_advisory_"),     QStringLiteral("pg_try_advisory_"), QStringLiteral("dblink"),
        QStringLiteral("lo_"),              QStringLiteral("pg_read_"),         QStringLiteral("pg_ls_"),
        QStringLiteral("pg_stat_reset"),    QStringLiteral("pg_create_"),       QStringLiteral("pg_drop_"),
        QStringLiteral("pg_replication_"),  QStringLiteral("pg_logical_"),      QStringLiteral("pg_copy_"),
        QStringLiteral("pg_backup_"),       QStringLiteral("pg_wal_replay_"),   QStringLiteral("pg_log_"),
    };
    static const QStringList names = {
        QStringLiteral("pg_terminate_backend"), QStringLiteral("pg_cancel_backend"),
        QStringLiteral("set_config"), QStringLiteral("query_to_xml"),
        QStringLiteral("query_to_xmlschema"), QStringLiteral("query_to_xml_and_xmlschema"),
        QStringLiteral("cursor_to_xml"), QStringLiteral("cursor_to_xmlschema"),
        QStringLiteral("ts_stat"), QStringLiteral("ts_rewrite"),
        QStringLiteral("pg_stat_file"), QStringLiteral("pg_file_write"),
        QStringLiteral("pg_reload_conf"), QStringLiteral("pg_rotate_logfile"),
        QStringLiteral("pg_promote"), QStringLiteral("pg_switch_wal"),
        QStringLiteral("pg_import_system_collations"),
    };
    for (const QString& prefix : prefixes) {
        if (name.startsWith(prefix)) {
            return true;
        }
    }
    return names.contains(name);
}

// The statements a stored query may begin with on PostgreSQL: queries, and the writing
// ones, which the read-only transaction then refuses with the server's own message.
// Anything else (DO blocks, COPY, CALL, SET, PREPARE ...) runs code or changes state
// that the transaction does not bound.
bool PostgresQueryStart(const QString& word) {
    static const QStringList starts = {
        QStringLiteral("select"), QStringLiteral("with"),   QStringLiteral("values"), QStringLiteral("table"),
        QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"), QStringLiteral("merge"),
    };
    return starts.contains(word);
}

QString NotAQueryText(const QString& word) {
    return QStringLiteral("The query must be a SELECT statement: %1 is not allowed here").arg(word.toUpper());
}

QString OutOfReachText(const QString& name) {
    return QStringLiteral("The query may not call %1: it reaches beyond the data it reads").arg(name);
}

QString DoubtfulText() {
    return QStringLiteral("The query text cannot be read safely (an open literal, comment or escaped name)");
}

}  // namespace

QString PostgresStatementRefusal(const QString& sql) {
    const qsizetype n = sql.size();
    bool firstWord = true;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        qsizetype end = SkipComment(sql, i);
        if (end == i) {
            end = SkipLiteral(sql, i);
        }
        QString name;  // a name as PostgreSQL resolves it
        if (end != i) {
            // a comment or literal: no code
        } else if (c == QLatin1Char('"')) {
            end = SkipQuotedName(sql, i);
            // U&"..." spells a name with escapes: read as written it proves nothing.
            const bool escaped = i >= 2 && sql[i - 1] == QLatin1Char('&') && sql[i - 2].toLower() == QLatin1Char('u');
            if (end == kStatementScanUnterminated || escaped) {
                return DoubtfulText();
            }
            name = sql.mid(i + 1, end - i - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        } else if (StatementScanNameStart(c)) {
            end = i + 1;
            while (end < n && StatementScanNameChar(sql[end])) {
                ++end;
            }
            name = sql.mid(i, end - i).toLower();
        } else {
            end = i + 1;
            firstWord = firstWord && (c.isSpace() || c == QLatin1Char('('));
        }
        if (end == kStatementScanUnterminated) {
            return DoubtfulText();
        }
        if (!name.isEmpty()) {
            if (firstWord && !PostgresQueryStart(name)) {
                return NotAQueryText(name);
            }
            firstWord = false;
            if (ReachesBeyondTheRun(name.toLower())) {
                return OutOfReachText(name);
            }
        }
        i = end;
    }
    return QString();
}
