/*
 * Marks a database as in use with flock on a companion file. Both public acquire calls go through
 * Acquire, which drops any lock already held, opens the file and retries a non-blocking flock
 * until the time is used up. The descriptor in fd_ stands for the lock: it is set only on success,
 * and Release or the destructor closes it.
 */
#include "datastore/sql/sqlite_use_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>

QString SqliteLockFileOf(const QString& databaseFile) {
    const QFileInfo info(databaseFile);
    const QString suffix = info.suffix();
    // The extra 1 takes the dot away too: "plant.sqlite" loses 6 + 1 characters and becomes
    // "plant.ldb", while a name without a suffix is kept whole.
    const QString stem = suffix.isEmpty() ? databaseFile : databaseFile.left(databaseFile.size() - suffix.size() - 1);
    return stem + QStringLiteral(".ldb");
}

TSqliteUseLock::~TSqliteUseLock() {
    Release();
}

bool TSqliteUseLock::AcquireShared(const QString& databaseFile, int timeoutMs, QString* error) {
    return Acquire(databaseFile, false, timeoutMs, error);
}

bool TSqliteUseLock::TryAcquireExclusive(const QString& databaseFile, QString* error) {
    return Acquire(databaseFile, true, 0, error);
}

bool TSqliteUseLock::Acquire(const QString& databaseFile, bool exclusive, int timeoutMs, QString* error) {
    Release();
    const QString lockFile = SqliteLockFileOf(databaseFile);
    const QByteArray path = QFile::encodeName(lockFile);
    // Close-on-exec: a child process must not keep the database marked as in use.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // flock needs no write access, so a lock file that already exists can still be locked through
    // a read-only descriptor.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        if (error) {
            *error = QStringLiteral("Cannot open the lock file %1: %2")
                         .arg(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, operation) != 0) {
        // Saved at once, because close() below may overwrite errno before the message is built.
        const int reason = errno;
        // With a timeout of 0 the first failure ends the loop, as elapsed() is never below 0.
        if ((reason != EWOULDBLOCK && reason != EINTR) || waited.elapsed() >= timeoutMs) {
            ::close(fd);
            if (error) {
                *error = reason == EWOULDBLOCK
                             ? QStringLiteral("The database %1 is locked by another program").arg(databaseFile)
                             : QStringLiteral("Cannot lock %1: %2")
                                   .arg(lockFile, QString::fromLocal8Bit(std::strerror(reason)));
            }
            return false;
        }
        QThread::msleep(20);
    }
    fd_ = fd;
    return true;
}

void TSqliteUseLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the descriptor drops the lock
        fd_ = -1;
    }
}
