/*
 * Decides from the database kind, the mode and the file name's extension which way a run takes and
 * which files the dialogs offer and accept. The functions keep no state, so they can be called in
 * any order. They have to agree with each other: a name that is accepted should lead to a usable
 * path, and the default extension has to match the first filter entry.
 */
#include "desktop/datatools/backup/backup_form_path.h"

#include <QFileInfo>

#include "datastore/maintenance/database_kind.h"
#include "desktop/datatools/backup/backup_run_types.h"

namespace {

const QString kBackupFormSqliteFilter = QStringLiteral("SQLite database file (*.db)");
const QString kBackupFormDumpFilter = QStringLiteral("PostgreSQL backup file (*.bak)");

bool IsDumpName(const QString& fileName) {
    return BackupFileExtension(fileName).compare(QLatin1String(".bak"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Only the part after the last dot counts: "shop.2.bak" gives ".bak", while "shop" and "shop."
// give an empty string. The letter case is kept, so callers compare without regard to it.
QString BackupFileExtension(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

bool BackupFileAccepted(const TDatabaseKind& kind, int mode, const QString& fileName) {
    const QString extension = BackupFileExtension(fileName);
    if (extension.compare(QLatin1String(".db"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // The import is excluded because its path is a table copy whatever the file is called, and
    // that copy reads an SQLite file.
    return IsDumpName(fileName) && kind.IsServer && mode != bmImport;
}

// The modes whose path doesn't depend on the file name are settled first, so the extension matters
// only for backup and restore.
TBackupPath ChooseBackupPath(const TDatabaseKind& kind, int mode, const QString& fileName) {
    if (mode == bmImport) {
        return TBackupPath::TableCopy;
    }
    if (mode == bmCleanUp) {
        return TBackupPath::CleanUpOnly;
    }
    if (mode == bmBackupAndCompact) {
        return kind.IsSqlite ? TBackupPath::SnapshotThenCompact : TBackupPath::Unsupported;
    }
    if (mode != bmBackup && mode != bmRestore) {
        return TBackupPath::Unsupported;
    }
    // An SQLite database is copied as a whole file, a PostgreSQL one dumped to ".bak" or
    // copied table by table into an SQLite file.
    const bool wholeDatabase = kind.IsSqlite || (kind.IsServer && IsDumpName(fileName));
    // For a server, "shop.db" ends up here and is copied table by table, while "shop.bak" goes on
    // to the snapshot or restore. An SQLite database never gets here, whatever the extension.
    if (!wholeDatabase) {
        return kind.Supported() ? TBackupPath::TableCopy : TBackupPath::Unsupported;
    }
    return mode == bmBackup ? TBackupPath::Snapshot : TBackupPath::Restore;
}

// Uses the same condition as BackupFileFilter; change both together, or a name typed without an
// extension gets one that the first filter entry doesn't show.
QString BackupFileDefaultExtension(const TDatabaseKind& kind, int mode) {
    return !kind.IsServer || mode == bmImport ? QStringLiteral(".db") : QStringLiteral(".bak");
}

QString BackupFileFilter(const TDatabaseKind& kind, int mode) {
    if (!kind.IsServer || mode == bmImport) {
        return kBackupFormSqliteFilter;
    }
    // A server database saves a dump by default; an SQLite name typed in is still a
    // table copy.
    return kBackupFormDumpFilter + QStringLiteral(";;") + kBackupFormSqliteFilter;
}
