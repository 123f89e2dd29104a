#pragma once

#include <QString>

// A backup, restore, compaction or table copy must never write over (or read back as a
// backup) the SQLite database it works for, nor the files SQLite and the programs keep
// beside it: renaming a copy over the open file while its log lives on corrupts it at
// the next opening. Files are compared by identity (device and inode), so symbolic
// links, hard links and other spellings of a path are caught; a name that does not exist
// yet is compared by its folder's identity and its file name.

// Whether `file` is the database `databaseFile` or its "-journal", "-wal", "-shm" or
// in-use lock (".ldb") file.
bool IsDatabaseOrCompanionFile(const QString& databaseFile, const QString& file);

// The refusal for an operation on `file`, empty when the file is another one. The text
// names the file.
QString DatabaseFileRefusal(const QString& databaseFile, const QString& file);
