#pragma once

#include <QString>

#include "datastore/maintenance/compaction.h"

class TVardelDatabase;

// Puts a snapshot (see snapshot.h) back into the database the connection names. The
// connection is closed first; it only says where the database is and who logs in.
// PostgreSQL: pg_restore in one transaction, stopping at the first error, so a failed
// restore changes nothing. SQLite: the compaction, built from the snapshot file.
struct TRestoreResult {
    bool Ok = false;
    QString Error;
};

TRestoreResult RestoreDatabase(TVardelDatabase& connection, const QString& snapshotFile,
                               const TCompactionOptions& sqliteOptions = {}, int timeoutSeconds = 900);
