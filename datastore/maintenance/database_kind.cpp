/*
 * Sorts a connection into SQLite file, PostgreSQL database or neither by its connection string,
 * and derives the proposed backup prefix from the name found.
 */
#include "datastore/maintenance/database_kind.h"

#include <QFileInfo>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"

TDatabaseKind DatabaseKindOf(const TVardelDatabase& connection) {
    TDatabaseKind kind;
    const QString connectionString = connection.ConnectionString();
    const auto values = ParseNameValueList(connectionString, QLatin1Char(';'));
    kind.Provider = values->Values(QStringLiteral("Provider"));
    // Only what the connection can open: the older providers' names that map onto a
    // dialect (Jet, SQL Server) do not open here.
    const int dialect = DialectOfConnectionString(connectionString);
    // An SQLite string that names no file matches neither branch: both flags stay false, so
    // Supported() is false, while Provider is still filled in.
    if (dialect == kDialectSQLite && !SqliteFileOf(connectionString).isEmpty()) {
        kind.IsSqlite = true;
        kind.DatabaseName = SqliteFileOf(connectionString);
    } else if (dialect == kDialectPostgreSQL && kind.Provider.trimmed().startsWith(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
        kind.IsServer = true;
        kind.DatabaseName = ServerLoginOf(connection).Database.trimmed();
    }
    return kind;
}

QString TDatabaseKind::DefaultPrefix() const {
    if (IsSqlite) {
        // Only the last extension is dropped: "/data/site.v2.db" gives "site.v2_".
        return QFileInfo(DatabaseName).completeBaseName() + QLatin1Char('_');
    }
    if (IsServer) {
        return DatabaseName + QLatin1Char('_');
    }
    return QString();
}
