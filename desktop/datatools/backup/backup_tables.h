#pragma once

#include <QString>
#include <QStringList>

// What the backup form's table copy moves, in copy order, and how it reads each table.

// The tables only a backup and a restore copy: parameters, logs, users, messenger.
const QStringList& BackupOnlyTables();
// The tables every copy moves, an import too.
const QStringList& CommonCopyTables();

// The time-stamp column of a table (by its name, any case); empty when it has none.
QString TimeColumnOfTable(const QString& table);

// The import's condition on the source rows of a table ("WHERE ..."), empty when the
// whole table is imported.
QString ImportSourceFilter(const QString& table);

// The first row id of a location the import brings; below it lie the root and the
// fixed locations, which are never copied.
inline constexpr int kFirstImportedLocationId = 101;
// The root of the location tree, and where a reference to an unknown location ends.
inline constexpr int kRootLocationId = 2;
inline constexpr int kUnknownLocationTarget = 3;
