/*
 * Puts files in place so that readers find either the old state or the complete new file, never a
 * half-written one. New contents go to a temporary file in the target's folder and are flushed
 * before the file gets its final name; then the folder is flushed as well. WriteFileAtomically
 * replaces what is there, CreateFileAtomically refuses a name already taken, and MoveFileIntoPlace
 * does the last steps for a file the caller has already written.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace qorv::platform {

namespace {

// Takes the reason from errno and returns false, so that callers can return its result directly.
bool Fail(QString* error, const QString& what) {
    if (error) {
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    return false;
}

// The new name itself survives a power loss only once the folder is flushed. Errors are ignored
// here, because the file is already in place.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the contents to a new temporary file beside `path` and flushes it; its name goes
// to `temporary`.
bool WriteTemporary(const QString& path, const QByteArray& contents, mode_t mode, QByteArray& temporary,
                    QString* error) {
    // The same folder means the same file system, which both rename and link require. mkostemp
    // replaces the six X in this buffer with the characters it chose, so `temporary` then holds
    // the real name.
    temporary = QFile::encodeName(path) + ".tmp-XXXXXX";
    // The file starts out readable by its owner alone; fchmod then sets the exact mode, which the
    // umask does not reduce.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return Fail(error, QStringLiteral("Cannot create a temporary file beside ") + path);
    }
    ::fchmod(fd, mode);
    const char* data = contents.constData();
    qsizetype left = contents.size();
    // One write may take only part of the data, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            ::unlink(temporary.constData());
            return Fail(error, QStringLiteral("Cannot write ") + path);
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temporary.constData());
        return Fail(error, QStringLiteral("Cannot flush ") + path);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& contents, int permissions, QString* error) {
    const QByteArray target = QFile::encodeName(path);
    // Permissions of 0 or above are used as given. A negative value keeps the mode of the existing
    // file, so 0600 stays 0600, and a new file gets 0644.
    mode_t mode = 0644;
    struct stat existing {};
    if (permissions >= 0) {
        mode = static_cast<mode_t>(permissions);
    } else if (::stat(target.constData(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    }
    QByteArray temporary;
    if (!WriteTemporary(path, contents, mode, temporary, error)) {
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return Fail(error, QStringLiteral("Cannot replace ") + path);
    }
    SyncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}

bool CreateFileAtomically(const QString& path, const QByteArray& contents, int permissions, QString* error,
                          bool* exists) {
    if (exists) {
        *exists = false;
    }
    QByteArray temporary;
    if (!WriteTemporary(path, contents, static_cast<mode_t>(permissions), temporary, error)) {
        return false;
    }
    // A hard link fails when the name is taken, where a rename would replace the file.
    const int linked = ::link(temporary.constData(), QFile::encodeName(path).constData());
    // The unlink below may overwrite errno, so the link's own error is kept for `exists` and the
    // message. The temporary name goes in both cases; after a successful link the contents live on
    // under `path`.
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (linked != 0) {
        errno = linkError;
        // Lets the caller tell a name already taken from any other failure.
        if (exists) {
            *exists = linkError == EEXIST;
        }
        return Fail(error, QStringLiteral("Cannot create ") + path);
    }
    SyncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}

// Both names must be on the same file system, as rename does not copy. On failure `finished` stays
// where it was, possibly with its new permissions already set; -1 leaves them alone.
bool MoveFileIntoPlace(const QString& finished, const QString& target, QString* error, int permissions) {
    const QByteArray source = QFile::encodeName(finished);
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail(error, QStringLiteral("Cannot open ") + finished);
    }
    if (permissions != -1 && ::fchmod(fd, static_cast<mode_t>(permissions)) != 0) {
        ::close(fd);
        return Fail(error, QStringLiteral("Cannot set the permissions of ") + finished);
    }
    // Flushed before the rename, so that a crash cannot leave the target's name on contents that
    // never reached the disk.
    if (::fsync(fd) != 0) {
        ::close(fd);
        return Fail(error, QStringLiteral("Cannot flush ") + finished);
    }
    ::close(fd);
    if (::rename(source.constData(), QFile::encodeName(target).constData()) != 0) {
        return Fail(error, QStringLiteral("Cannot replace ") + target);
    }
    SyncFolder(QFile::encodeName(QFileInfo(target).absolutePath()));
    return true;
}

}  // namespace qorv::platform
