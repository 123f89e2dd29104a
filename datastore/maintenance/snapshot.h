#pragma once

#include <QString>

class TVardelDatabase;

// A consistent copy of the whole database in one file, taken while the programs go on
// working: SQLite writes it with VACUUM INTO (one read transaction, so the copy holds
// exactly what was committed when it began), PostgreSQL with pg_dump in its custom
// format. The copy is written as "<target>.partial" and renamed onto the target only
// when it is complete, so a failed snapshot never spoils the last good one. The copy is
// readable by its owner only: it holds the users table.

// Where a snapshot is written before it becomes the target.
QString IntermediateFileOf(const QString& targetFile);

enum class TSnapshotFailure {
    None,
    // A stale intermediate file could not be removed (named in Detail).
    IntermediateFile,
    // The database or its tool refused; Detail holds its message.
    Snapshot,
    // The finished copy could not be put in place of the target.
    Replace,
    // A database kind without a snapshot (neither SQLite nor PostgreSQL).
    Unsupported,
    // The target (or its intermediate file) is the SQLite database or one of its
    // companion files (database_file_guard.h); nothing was written. Detail says so.
    DatabaseFile,
};

struct TSnapshotResult {
    TSnapshotFailure Failure = TSnapshotFailure::None;
    QString Detail;
    bool Ok() const { return Failure == TSnapshotFailure::None; }
};

// Takes the snapshot through the open connection (the connection's own login for the
// server); every step is bounded by `timeoutSeconds`.
TSnapshotResult SnapshotDatabase(TVardelDatabase& connection, const QString& targetFile, int timeoutSeconds = 900);
