#pragma once

#include <QString>

class TVardelDatabase;

// What the backup server backs up, from the connection settings: an SQLite file (the
// file database; backups ".db") or a PostgreSQL database (the server database; backups
// ".bak"). Any other provider cannot be backed up.
struct TDatabaseKind {
    bool IsSqlite = false;
    bool IsServer = false;
    // SQLite: the database file; PostgreSQL: the database's name.
    QString DatabaseName;
    // The provider as written in the connection string.
    QString Provider;

    bool Supported() const { return IsSqlite || IsServer; }
    QString Extension() const { return IsSqlite ? QStringLiteral(".db") : QStringLiteral(".bak"); }
    // The settings dialog's proposed file-name prefix: the database file's name without
    // folder and extension, or the server database's name, followed by "_".
    QString DefaultPrefix() const;
};

TDatabaseKind DatabaseKindOf(const TVardelDatabase& connection);
