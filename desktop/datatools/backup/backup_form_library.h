#pragma once

#include <QStringList>
#include <functional>

#include "datastore/maintenance/compaction.h"
#include "datastore/maintenance/database_kind.h"
#include "datastore/maintenance/service_pause.h"
#include "desktop/datatools/backup/backup_run_types.h"

class QWidget;
class TVardelDatabase;

// The backup form's paths that copy whole databases through the maintenance library:
// snapshots, restores and the compaction of an SQLite database. Each adds its lines to
// the result memo through Line and returns true on success.
class TBackupLibraryPaths {
public:
    TBackupLibraryPaths(TDatabaseKind kind, TDatabaseLogin login);

    // Seams: the compaction, and the question and the stop of the services that hold the
    // database (the properties dialog's question by default).
    std::function<TCompactionResult(const QString&, const TCompactionOptions&)> Compact = CompactSqliteDatabase;
    std::function<QStringList()> StopHolders;
    std::function<void(const QStringList&)> StartHolders;
    std::function<void(const QString&)> Line;

    // Backup: the whole database into the file (VACUUM INTO, pg_dump).
    bool Snapshot(const QString& file);
    // Restore from the file; the old SQLite database stays beside it as "bck<hex>.db".
    bool Restore(const QString& file);
    // Backup and compact's last step: the database compacted in place, nothing left over.
    bool CompactInPlace();

    int TimeoutSeconds = 900;

private:
    bool RunCompaction(const QString& sourceFile, bool keepOldFile);
    void Add(const QString& text) const;

    TDatabaseKind kind_;
    TDatabaseLogin login_;
};

// Points a connection (not yet open) at the login's database.
void ApplyBackupLogin(TVardelDatabase& connection, const TDatabaseLogin& login);

// The question before the services are stopped, then their stop: the services stopped.
QStringList StopDatabaseHoldersAfterQuestion(QWidget* parent, const TServiceWaits& waits = {});
