#pragma once

#include <QByteArray>
#include <QString>

namespace qorv::platform {

// Files only their owner may read: database files and their backups (they hold the
// users table), files holding secrets.
inline constexpr int kPrivateFileMode = 0600;

// Writes the file under a temporary name in the same folder, flushes it to disk and
// renames it over the target, so a reader or a crash never sees a half-written file.
// The new file gets `permissions` (octal, e.g. 0600) or, when -1, those of the file it
// replaces (0644 for a new file). Returns false (and leaves the old file) on failure;
// `error` then says why.
bool WriteFileAtomically(const QString& path, const QByteArray& contents, int permissions = -1,
                         QString* error = nullptr);

// As above, but only as a new file: fails when `path` already exists (then `exists` is
// set), so that two writers choosing the same name never replace each other's file.
bool CreateFileAtomically(const QString& path, const QByteArray& contents, int permissions = 0644,
                          QString* error = nullptr, bool* exists = nullptr);

// Flushes a finished file (written by someone else, e.g. a database tool) to disk and
// renames it over the target, so the target is always either the old file or the
// whole new one. With `permissions` (octal, not -1) the file gets them before it takes
// the target's place. False (the finished file left in place) on failure.
bool MoveFileIntoPlace(const QString& finished, const QString& target, QString* error = nullptr,
                       int permissions = -1);

}  // namespace qorv::platform
