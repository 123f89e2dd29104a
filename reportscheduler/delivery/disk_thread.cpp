#include "reportscheduler/delivery/disk_thread.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// The file's path when it stays inside the folder (the name comes from database text,
// a location code may come from a logger's name); empty otherwise.
QString PathInside(const QString& folder, const QString& fileName) {
    const QString root = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + fileName);
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return fileName.isEmpty() || fileName.contains(QLatin1Char('\\')) || !path.startsWith(prefix) ? QString() : path;
}

QString SystemReason(const QString& path, int error) {
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Appends the whole report or nothing: on any failure the file is cut back to the size
// it had, so a retry does not find half a report in front of its own.
bool Append(const QString& path, const QByteArray& report, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemReason(path, errno);
        return false;
    }
    const auto fail = [&](int reason) {
        error = SystemReason(path, reason);
        ::close(fd);
        return false;
    };
    // Exclusive while it is written: a second writer would interleave.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = QStringLiteral("The file is in use: ") + path;
        ::close(fd);
        return false;
    }
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        return fail(errno);
    }
    const off_t size = before.st_size;
    qsizetype done = 0;
    while (done < report.size()) {
        const ssize_t written = ::pwrite(fd, report.constData() + done, size_t(report.size() - done), size + done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int reason = written < 0 ? errno : EIO;
            [[maybe_unused]] const int cut = ::ftruncate(fd, size);
            return fail(reason);
        }
        done += written;
    }
    if (::fsync(fd) != 0) {
        const int reason = errno;
        [[maybe_unused]] const int cut = ::ftruncate(fd, size);
        return fail(reason);
    }
    ::close(fd);
    return true;
}

bool Replace(const QString& path, const QByteArray& report, QString& error) {
    // Written under a temporary name and renamed into place: a reader never sees half a
    // report, and a failed write leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(report) != report.size() || !file.commit()) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

}  // namespace

namespace reportdelivery {

TDiskThread::TDiskThread(const TReportThreadSetup& setup) : TReportThread(QStringLiteral("DiskThread"), setup) {}

TDiskThread::~TDiskThread() {
    StopAndWait();
}

bool TDiskThread::DeliverReport() {
    const QString path = PathInside(Built.HostAddress, Built.FileName);
    StatusText = QStringLiteral("Saving report: ") + Task->ReportName + QStringLiteral(" to: ") +
                 Built.HostAddress + QLatin1Char('/') + Built.FileName;
    ShowStatus();
    if (path.isEmpty()) {
        Task->ErrorText = QStringLiteral("The file name leaves the report folder: ") + Built.FileName;
        return false;
    }
    QString error;
    const bool appending = (Task->FileNameMode & kFileNameAppend) != 0 && QFile::exists(path);
    if (!(appending ? Append(path, Built.Report, error) : Replace(path, Built.Report, error))) {
        Task->ErrorText = error;
        return false;
    }
    return true;
}

}  // namespace reportdelivery
