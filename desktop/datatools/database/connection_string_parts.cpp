/*
 * Converts between a connection string and the editor's parts. ConnectionPartsOf looks up clauses
 * by upper-case key and keeps the default where a server's host or port is absent.
 * ConnectionStringOf checks the parts and writes a new string from them, so clauses that have no
 * part are not carried over.
 */
#include "desktop/datatools/database/connection_string_parts.h"

#include <QHash>
#include <QStringList>

namespace {

QHash<QString, QString> ConnectionClauses(const QString& connectionString) {
    QHash<QString, QString> clauses;
    for (const QString& part : connectionString.split(QLatin1Char(';'))) {
        const int equals = part.indexOf(QLatin1Char('='));
        // A clause without "=" or with nothing before it is skipped; of a repeated key the last
        // value stays.
        if (equals > 0) {
            clauses.insert(part.left(equals).trimmed().toUpper(), part.mid(equals + 1).trimmed());
        }
    }
    return clauses;
}

}  // namespace

TConnectionParts ConnectionPartsOf(const QString& connectionString) {
    const QHash<QString, QString> clauses = ConnectionClauses(connectionString);
    const QString provider = clauses.value(QStringLiteral("PROVIDER")).toUpper();
    TConnectionParts parts;
    if (provider.startsWith(QLatin1String("SQLITE"))) {
        parts.File = clauses.value(QStringLiteral("DATA SOURCE"));
    } else if (provider.startsWith(QLatin1String("POSTGRESQL"))) {
        parts.Server = true;
        QString host = clauses.value(QStringLiteral("DATA SOURCE"));
        const int colon = host.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        // "db1:5433" has its last colon at 3, giving port 5433 and host "db1". "db1" alone, or
        // letters after the colon, leaves ok false, so the default port stays and the host is kept
        // whole.
        const int port = colon > 0 ? host.mid(colon + 1).toInt(&ok) : 0;
        if (ok) {
            parts.Port = port;
            host = host.left(colon);
        }
        if (!host.isEmpty()) {
            parts.Host = host;
        }
        parts.Database = clauses.value(QStringLiteral("INITIAL CATALOG"), clauses.value(QStringLiteral("DATABASE")));
    }
    return parts;
}

QString ConnectionStringOf(const TConnectionParts& parts) {
    const QStringList texts = parts.Server ? QStringList{parts.Host, parts.Database} : QStringList{parts.File};
    for (const QString& text : texts) {
        if (text.trimmed().isEmpty() || text.contains(QLatin1Char(';'))) {
            return QString();
        }
    }
    if (!parts.Server) {
        return QStringLiteral("Provider=SQLite;Data Source=%1;").arg(parts.File.trimmed());
    }
    // A port taken from a string is not range-checked when parsed, so one such as 0 is turned down
    // here.
    if (parts.Port < 1 || parts.Port > 65535) {
        return QString();
    }
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;")
        .arg(parts.Host.trimmed())
        .arg(parts.Port)
        .arg(parts.Database.trimmed());
}
