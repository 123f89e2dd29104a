/*
 * Does the whole-database work of a backup run through the maintenance library. A snapshot or a
 * server restore sets up its own connection from the stored login, while an SQLite restore and the
 * in-place compaction share one routine that works on the database by name. Outcomes travel two
 * ways: the return value tells the caller whether to go on, and the text for the user goes line by
 * line through a callback. The callbacks are read at the moment a path runs, so the owner has to
 * set them before calling it.
 */
#include "desktop/datatools/backup/backup_form_library.h"

#include <QFile>

#include "datastore/maintenance/restore.h"
#include "datastore/maintenance/service_pause.h"
#include "datastore/maintenance/snapshot.h"
#include "datastore/sql/connection.h"
#include "desktop/datatools/database/service_stop_question.h"

namespace {

// %1 is the database name from the kind, not the chosen backup file.
const QString kRestoreInUseText = QStringLiteral(
    "Failed to restore %1!\r\n\nNote: The database is in use by other applications/services, please close them "
    "and try again!");
const QString kRestoreFailedText = QStringLiteral(
    "Failed to restore the database!\r\n\nNote: %1 might be in use by other applications/services, please close "
    "them and try again!");

}  // namespace

void ApplyBackupLogin(TVardelDatabase& connection, const TDatabaseLogin& login) {
    connection.SetConnectionString(login.ConnectionString);
    connection.UserName = login.User;
    connection.Password = login.Password;
}

// An empty list means either that none of the candidates was running or that the user declined, so
// a caller can't tell the two apart from the result. A filled list holds the names found running
// before the stop, which is what a later restart needs.
QStringList StopDatabaseHoldersAfterQuestion(QWidget* parent, const TServiceWaits& waits) {
    const QStringList running = TServiceStopQuestion::RunningServices(CompactionServiceCandidates());
    if (running.isEmpty() || !TServiceStopQuestion::Ask(parent, running)) {
        return {};
    }
    StopServices(running, waits);
    return running;
}

// Only the restart gets a default here. StopHolders and Line stay empty until the owner assigns
// them.
TBackupLibraryPaths::TBackupLibraryPaths(TDatabaseKind kind, TDatabaseLogin login)
    : StartHolders([](const QStringList& names) { StartServices(names); }),
      kind_(std::move(kind)),
      login_(std::move(login)) {}

// Calling an empty std::function throws, so without this test a run with no memo attached would
// end in an exception.
void TBackupLibraryPaths::Add(const QString& text) const {
    if (Line) {
        Line(text);
    }
}

bool TBackupLibraryPaths::Snapshot(const QString& file) {
    TVardelDatabase connection;
    ApplyBackupLogin(connection, login_);
    // Set before the open, as the snapshot only needs to read the source.
    connection.ReadOnly = true;
    if (!connection.OpenDatabase()) {
        Add(connection.LastError);
        return false;
    }
    // Only a failure adds a line here; after a success the caller has just the return value to go
    // by. Restore differs, as it reports its success itself.
    const TSnapshotResult result = SnapshotDatabase(connection, file, TimeoutSeconds);
    if (!result.Ok()) {
        Add(result.Detail);
    }
    return result.Ok();
}

// For SQLite the chosen file becomes the source of a compaction whose result takes the place of
// the database, and the previous file is kept. For a server the connection is handed over with its
// login set but not opened here, unlike in Snapshot.
bool TBackupLibraryPaths::Restore(const QString& file) {
    if (kind_.IsSqlite) {
        return RunCompaction(file, true);
    }
    // The dump goes back in one transaction: a failing restore changes nothing.
    TVardelDatabase connection;
    ApplyBackupLogin(connection, login_);
    const TRestoreResult result = RestoreDatabase(connection, file, {}, TimeoutSeconds);
    if (!result.Ok) {
        Add(result.Error);
        return false;
    }
    Add(QStringLiteral("Database successfully restored!"));
    return true;
}

// For a database that is not SQLite this returns false without adding a line. The empty source
// name marks the database itself as the thing to compact.
bool TBackupLibraryPaths::CompactInPlace() {
    return kind_.IsSqlite && RunCompaction(QString(), false);
}

// Serves both the restore (a source file, old database kept) and the in-place compaction (no
// source, old database removed). The progress callback captures this object, so the object must
// outlive the compaction.
bool TBackupLibraryPaths::RunCompaction(const QString& sourceFile, bool keepOldFile) {
    TCompactionOptions options;
    options.SourceFile = sourceFile;
    options.StopServices = StopHolders;
    options.StartServices = StartHolders;
    options.Progress = [this](const QString& text) { Add(text); };
    const QString database = kind_.DatabaseName;
    const TCompactionResult result = Compact(database, options);
    // Done returns from inside the switch. The other outcomes add their general text, if they have
    // one, and then fall out to the shared detail line and the false result.
    switch (result.Outcome) {
        case TCompactionOutcome::Done:
            if (keepOldFile) {
                Add(QStringLiteral("Database successfully restored!"));
                if (!result.BackupCopy.isEmpty()) {
                    Add(QStringLiteral("The previous database was kept as %1").arg(result.BackupCopy));
                }
            } else if (!result.BackupCopy.isEmpty()) {
                // The compacted database replaces the old one; no copy is left behind.
                QFile::remove(result.BackupCopy);
            }
            return true;
        case TCompactionOutcome::Missing:
            // A restore names the chosen file, an in-place compaction the database.
            Add(QStringLiteral("Database: %1 does not exist!").arg(sourceFile.isEmpty() ? database : sourceFile));
            break;
        case TCompactionOutcome::InUse:
            Add(kRestoreInUseText.arg(database));
            break;
        case TCompactionOutcome::Failed:
        case TCompactionOutcome::BackupFailed:
            Add(kRestoreFailedText.arg(database));
            break;
        case TCompactionOutcome::Refused:
            break;  // the detail says why
    }
    if (!result.Detail.isEmpty()) {
        Add(result.Detail);
    }
    return false;
}
