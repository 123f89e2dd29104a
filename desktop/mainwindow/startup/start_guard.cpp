/*
 * Lets one holder at a time own a lock file, through flock on an open descriptor. fd_ is the whole
 * state: -1 means not held.
 */
#include "desktop/mainwindow/startup/start_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

#include "platform/paths.h"

TStartGuard::TStartGuard(QString lockFileName) : lockFileName_(std::move(lockFileName)) {}

TStartGuard::~TStartGuard() {
    Release();
}

QString TStartGuard::DefaultLockFileName() {
    const QString folder = qorv::platform::RuntimeFolder();
    qorv::platform::EnsureFolder(folder);
    return folder + QStringLiteral("/qorvLumetrax.lock");
}

bool TStartGuard::Acquire() {
    if (fd_ >= 0) {
        return true;
    }
    // Close-on-exec: a program started again after a memory exit must not inherit it.
    const int fd = open(QFile::encodeName(lockFileName_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                        0600);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes this fail at once instead of waiting for the other holder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void TStartGuard::Release() {
    // Safe to repeat, as the destructor may follow an explicit call. The file itself stays on
    // disk.
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
        fd_ = -1;
    }
}
