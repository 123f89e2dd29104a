/*
 * Replaces the connection's database with a snapshot, by a road chosen from the dialect. SQLite
 * goes through the compaction with the snapshot as its source; PostgreSQL is handed to pg_restore.
 * The connection is closed first and stays closed on every return, so the caller reopens it.
 */
#include "datastore/maintenance/restore.h"

#include <QFileInfo>

#include "datastore/maintenance/server_tools.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"

TRestoreResult RestoreDatabase(TVardelDatabase& connection, const QString& snapshotFile,
                               const TCompactionOptions& sqliteOptions, int timeoutSeconds) {
    TRestoreResult result;
    // An open SQLite connection holds the in-use lock shared, which would keep the compaction from
    // taking it exclusively.
    connection.Close();
    if (!QFileInfo(snapshotFile).isFile()) {
        result.Error = QStringLiteral("The backup file %1 does not exist").arg(snapshotFile);
        return result;
    }
    const int dialect = DialectOfConnectionString(connection.ConnectionString());
    if (dialect == kDialectSQLite) {
        TCompactionOptions options = sqliteOptions;
        options.SourceFile = snapshotFile;
        const TCompactionResult compaction = CompactSqliteDatabase(SqliteFileOf(connection.ConnectionString()), options);
        result.Ok = compaction.Outcome == TCompactionOutcome::Done;
        result.Error = compaction.Detail;
        // The Missing outcome carries no Detail, as when the snapshot disappears after the check
        // above.
        if (!result.Ok && result.Error.isEmpty()) {
            result.Error = QStringLiteral("The database could not be replaced");
        }
        return result;
    }
    if (dialect != kDialectPostgreSQL) {
        result.Error = QStringLiteral("Database type not supported");
        return result;
    }
    const TServerLogin login = ServerLoginOf(connection);
    // One transaction that ends at the first error also rolls back the drops made by --clean, so a
    // failed restore leaves the old contents.
    result.Ok = RunServerTool(QStringLiteral("pg_restore"),
                              {QStringLiteral("--clean"), QStringLiteral("--if-exists"),
                               QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
                               QStringLiteral("--no-owner"), QStringLiteral("--no-password"),
                               QStringLiteral("--dbname=") + ServerConnectionText(login),
                               QFileInfo(snapshotFile).absoluteFilePath()},
                              login, timeoutSeconds, &result.Error);
    return result;
}
