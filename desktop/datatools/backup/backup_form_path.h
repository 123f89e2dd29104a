#pragma once

#include <QString>

struct TDatabaseKind;

// How a run of the backup form does its work, from the database's kind, the mode and the
// chosen file's extension.
enum class TBackupPath {
    // Table copy between the database and an SQLite file (and the import's merge).
    TableCopy,
    // A snapshot of the whole database into the chosen file (SQLite file, PostgreSQL dump).
    Snapshot,
    // The chosen snapshot put back in place of the database.
    Restore,
    // Only the clean-up and the completion follow.
    CleanUpOnly,
    // Backup and compact: a snapshot now, the compaction at the run's end.
    SnapshotThenCompact,
    // Nothing this kind and mode can do.
    Unsupported,
};

TBackupPath ChooseBackupPath(const TDatabaseKind& kind, int mode, const QString& fileName);

// Whether the form accepts a file with this name: ".db" always, ".bak" (a PostgreSQL
// dump) only for a PostgreSQL database outside the import.
bool BackupFileAccepted(const TDatabaseKind& kind, int mode, const QString& fileName);
// The extension with its dot, as the refusal names it.
QString BackupFileExtension(const QString& fileName);
// The file dialogs' filter in Qt's form.
QString BackupFileFilter(const TDatabaseKind& kind, int mode);
// The extension a name typed without one gets: that of the filter's first entry.
QString BackupFileDefaultExtension(const TDatabaseKind& kind, int mode);
