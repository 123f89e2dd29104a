#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Compaction of an SQLite database file, and a restore from a snapshot file by the same
// road. The new file is built beside the database from the source (VACUUM INTO), must
// pass a check (every page and record well formed, every index one entry per row of its
// table), and is renamed over the database while the compaction
// holds the file's in-use lock exclusively, so no program has it open and the database
// is at every moment either the old file or the whole new one. The old file stays
// beside the database as "bck<hex>.db". Both are readable by their owner only.

struct TCompactionOptions {
    // The file the new database is built from: empty for the database itself (a
    // compaction), a snapshot file for a restore.
    QString SourceFile;
    // Called when programs hold the database: stops what the caller may stop and returns
    // the services it stopped. They are given to StartServices afterwards, whatever the
    // outcome.
    std::function<QStringList()> StopServices;
    std::function<void(const QStringList& stopped)> StartServices;
    // Progress texts: "Backing-up the database, Please wait...", ...
    std::function<void(const QString& text)> Progress;
};

enum class TCompactionOutcome {
    Done,
    // The database file (or the source file) does not exist.
    Missing,
    // Programs still hold the database after the services were stopped.
    InUse,
    // The copy of the old file could not be kept; nothing was changed.
    BackupFailed,
    // Building, checking or placing the new file failed; the database is unchanged.
    Failed,
    // The source file is the database itself or one of its companion files
    // (database_file_guard.h); nothing was done. Detail says so.
    Refused,
};

struct TCompactionResult {
    TCompactionOutcome Outcome = TCompactionOutcome::Failed;
    // The kept old file ("bck<hex>.db" beside the database), once made.
    QString BackupCopy;
    // The reason of a failure, for a status line.
    QString Detail;
    QStringList StoppedServices;
};

TCompactionResult CompactSqliteDatabase(const QString& databaseFile, const TCompactionOptions& options = {});

// The file the new database is built in before it replaces the database.
QString CompactionWorkFileOf(const QString& databaseFile);
