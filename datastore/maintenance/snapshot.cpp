/*
 * Writes a copy of the database to a side file and moves it onto the target as the last step.
 * SnapshotDatabase turns away unsupported dialects and, for SQLite, paths that belong to the
 * database itself, then clears a leftover side file. VACUUM INTO or pg_dump fills that file,
 * depending on the dialect. The first step that fails sets its own failure kind and ends the work.
 */
#include "datastore/maintenance/snapshot.h"

#include <QFile>
#include <QFileInfo>

#include "datastore/maintenance/database_file_guard.h"
#include "datastore/maintenance/server_tools.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "platform/atomic_file.h"

namespace {

// True means that the path is free. A link whose target is gone does not count as existing, hence
// the separate link test. A folder is not removed and gives false.
bool RemoveStale(const QString& file) {
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return info.isFile() && QFile::remove(file);
}

// The caller must pass a real string for the error, as it is written without a null test. The
// query is freed both after success and after a database error.
bool VacuumInto(TVardelDatabase& connection, const QString& file, int timeoutSeconds, QString* error) {
    TADOQuery* query = NewQuery(&connection, false);
    bool done = false;
    try {
        query->CommandTimeout = timeoutSeconds;
        // Bound, not spliced: the path is data, whatever characters it holds.
        query->SetSQL(QStringLiteral("VACUUM INTO :target"));
        SetQueryParam(query->Parameters, QStringLiteral("target"), file, false, 0);
        query->ExecSQL();
        done = true;
    } catch (const EDatabaseError& failure) {
        *error = failure.Message();
    }
    FreeQuery(&connection, query);
    return done;
}

}  // namespace

QString IntermediateFileOf(const QString& targetFile) {
    return targetFile + QStringLiteral(".partial");
}

TSnapshotResult SnapshotDatabase(TVardelDatabase& connection, const QString& targetFile, int timeoutSeconds) {
    TSnapshotResult result;
    const QString partial = IntermediateFileOf(targetFile);
    if (connection.Dialect != kDialectSQLite && connection.Dialect != kDialectPostgreSQL) {
        result.Failure = TSnapshotFailure::Unsupported;
        return result;
    }
    if (connection.Dialect == kDialectSQLite) {
        const QString database = SqliteFileOf(connection.ConnectionString());
        // Both names are tested before anything is touched, because the side file is about to be
        // deleted and the target replaced. One pointing at the live database would destroy it.
        for (const QString& file : {targetFile, partial}) {
            result.Detail = DatabaseFileRefusal(database, file);
            if (!result.Detail.isEmpty()) {
                result.Failure = TSnapshotFailure::DatabaseFile;
                return result;
            }
        }
    }
    // VACUUM INTO refuses a file that already has content, so the leftover of an interrupted run
    // would otherwise make later snapshots fail.
    if (!RemoveStale(partial)) {
        result.Failure = TSnapshotFailure::IntermediateFile;
        result.Detail = partial;
        return result;
    }
    QString error;
    bool written;
    if (connection.Dialect == kDialectSQLite) {
        written = VacuumInto(connection, partial, timeoutSeconds, &error);
    } else {
        const TServerLogin login = ServerLoginOf(connection);
        // With --no-password pg_dump fails instead of prompting when the server wants a password
        // it was not given. The login serves twice: in the connection text without its password,
        // and for the tool's environment.
        written = RunServerTool(QStringLiteral("pg_dump"),
                                {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                                 QStringLiteral("--file=") + partial,
                                 QStringLiteral("--dbname=") + ServerConnectionText(login)},
                                login, timeoutSeconds, &error);
    }
    if (!written) {
        QFile::remove(partial);
        // SQLite leaves the rollback journal of a copy that failed half way (a full disk).
        QFile::remove(partial + QStringLiteral("-journal"));
        result.Failure = TSnapshotFailure::Snapshot;
        result.Detail = error;
        return result;
    }
    if (!qorv::platform::MoveFileIntoPlace(partial, targetFile, &error, qorv::platform::kPrivateFileMode)) {
        QFile::remove(partial);
        result.Failure = TSnapshotFailure::Replace;
        result.Detail = error;
    }
    return result;
}
