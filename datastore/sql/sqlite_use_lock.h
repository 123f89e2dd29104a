#pragma once

#include <QString>

// The in-use marker of an SQLite database file. Every open connection holds a shared
// lock (flock) on the lock file beside the database, its path with the extension
// ".ldb"; a program that must be the file's only user (the compaction, a restore)
// takes the lock exclusively and so knows that no program has the file open. The lock
// goes with its holder: a killed program leaves no stale marker behind.
QString SqliteLockFileOf(const QString& databaseFile);

class TSqliteUseLock {
public:
    TSqliteUseLock() = default;
    ~TSqliteUseLock();
    TSqliteUseLock(const TSqliteUseLock&) = delete;
    TSqliteUseLock& operator=(const TSqliteUseLock&) = delete;

    // Waits up to `timeoutMs` for a shared lock (a compaction may hold the file for a
    // while). False, with the reason in `error`, when it could not be had.
    bool AcquireShared(const QString& databaseFile, int timeoutMs, QString* error);
    // The exclusive lock without waiting; false while any other holder has it open.
    bool TryAcquireExclusive(const QString& databaseFile, QString* error);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    bool Acquire(const QString& databaseFile, bool exclusive, int timeoutMs, QString* error);

    int fd_ = -1;
};
