#include "reportscheduler/delivery/disk_thread.h"

#include <sys/file.h>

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

bool Append(const QString& path, const QByteArray& report, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        error = file.errorString();
        return false;
    }
    // Exclusive while it is written: a second writer would interleave.
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        error = QStringLiteral("The file is in use: ") + path;
        return false;
    }
    const bool written = file.write(report) == report.size() && file.flush();
    if (!written) {
        error = file.errorString();
    }
    ::flock(file.handle(), LOCK_UN);
    return written;
}

bool Replace(const QString& path, const QByteArray& report, QString& error) {
    // Written under a temporary name and renamed into place: a reader never sees half a
    // report, and a failed write leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(report) != report.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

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
