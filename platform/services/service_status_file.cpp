/*
 * Publishes whether a service runs through two files: the wrapper holds an exclusive flock on the
 * pid file and writes its reported state to the state file. A wrapper calls Acquire first, then
 * Report as its state changes, then Release. ReadServiceStatus works from another process and
 * shares only the files with it. It tests the lock first, because the lock decides how much of the
 * state file it may believe.
 */
#include "platform/services/service_status_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/ini_document.h"
#include "platform/paths.h"
#include "platform/services/service_files.h"

namespace qorv::platform {

namespace {

const QString kStatusSection = QStringLiteral("Status");

// The pid is left out, as ReadServiceStatus takes it from the pid file.
QByteArray StateText(const ServiceStatus& status) {
    IniDocument ini;
    ini.SetValue(kStatusSection, QStringLiteral("State"), QString::number(static_cast<int>(status.state)));
    ini.SetValue(kStatusSection, QStringLiteral("CheckPoint"), QString::number(status.checkPoint));
    ini.SetValue(kStatusSection, QStringLiteral("WaitHint"), QString::number(status.waitHintMs));
    ini.SetValue(kStatusSection, QStringLiteral("ExitCode"), QString::number(status.exitCode));
    return ini.Text().toUtf8();
}

// True when some process holds the lock on the pid file; the pid it wrote is returned.
bool PidFileLocked(const QString& path, qint64* pid) {
    // Without O_CREAT, so asking for a status creates no file. A file that cannot be opened counts
    // as not locked, and `*pid` stays as the caller set it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool locked = false;
    // A shared lock conflicts with the wrapper's exclusive one but not with another reader's, so
    // two controllers asking at once do not take each other for a wrapper.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        locked = errno == EWOULDBLOCK;
    } else {
        ::flock(fd, LOCK_UN);
    }
    // An empty file gives pid 0, which a reader can meet between the wrapper's lock and its write.
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    *pid = n > 0 ? QByteArray(buffer, int(n)).trimmed().toLongLong() : 0;
    return locked;
}

}  // namespace

ServiceStatusFile::ServiceStatusFile(QString name) : name_(std::move(name)) {}

ServiceStatusFile::~ServiceStatusFile() {
    if (pidFd_ >= 0) {
        ::close(pidFd_);
    }
}

bool ServiceStatusFile::Acquire(QString* error) {
    if (!EnsureFolder(RuntimeFolder())) {
        if (error) *error = QStringLiteral("Cannot create the folder %1").arg(RuntimeFolder());
        return false;
    }
    const QByteArray path = QFile::encodeName(ServicePidPath(name_));
    // Without O_TRUNC: the file may belong to a running wrapper, whose pid must survive this
    // attempt. O_CLOEXEC keeps the descriptor from programs the wrapper starts, which would
    // otherwise hold the lock after the wrapper has died.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = QStringLiteral("The service is already running");
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, since a shorter pid would leave old digits behind: "678" written over "12345"
    // would leave a stray "5" on a second line.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
        if (error) *error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return false;
    }
    pidFd_ = fd;
    return true;
}

bool ServiceStatusFile::Report(const ServiceStatus& status) {
    return WriteFileAtomically(ServiceStatePath(name_), StateText(status), 0644);
}

void ServiceStatusFile::Release(int exitCode) {
    // A default status is Stopped. It is written while the lock is still held, so a reader that
    // finds the lock gone does not pick up an older exit code.
    ServiceStatus stopped;
    stopped.exitCode = exitCode;
    Report(stopped);
    if (pidFd_ >= 0) {
        ::unlink(QFile::encodeName(ServicePidPath(name_)).constData());
        ::close(pidFd_);
        pidFd_ = -1;
    }
}

ServiceStatus ReadServiceStatus(const QString& name) {
    ServiceStatus status;
    qint64 pid = 0;
    // Without the lock only the exit code is taken: a crashed wrapper may have left "Running" in
    // the file, so the state stays Stopped and the pid 0.
    if (!PidFileLocked(ServicePidPath(name), &pid)) {
        QFile stateFile(ServiceStatePath(name));
        if (stateFile.open(QIODevice::ReadOnly)) {
            const IniDocument ini(QString::fromUtf8(stateFile.read(4096)));
            status.exitCode = ini.Value(kStatusSection, QStringLiteral("ExitCode")).value_or(QStringLiteral("0")).toInt();
        }
        return status;
    }
    status.pid = pid;
    status.state = ServiceState::StartPending;
    QFile stateFile(ServiceStatePath(name));
    if (stateFile.open(QIODevice::ReadOnly)) {
        const IniDocument ini(QString::fromUtf8(stateFile.read(4096)));
        // A missing or unreadable number becomes 0, which is outside 2 to 4 and leaves
        // StartPending in place.
        const int state = ini.Value(kStatusSection, QStringLiteral("State")).value_or(QString()).toInt();
        // A state file left by a crashed earlier run says "stopped" while this wrapper
        // has not written its own yet: it is starting.
        if (state >= int(ServiceState::StartPending) && state <= int(ServiceState::Running)) {
            status.state = static_cast<ServiceState>(state);
        }
        status.checkPoint = ini.Value(kStatusSection, QStringLiteral("CheckPoint")).value_or(QString()).toInt();
        status.waitHintMs = ini.Value(kStatusSection, QStringLiteral("WaitHint")).value_or(QString()).toInt();
        status.exitCode = ini.Value(kStatusSection, QStringLiteral("ExitCode")).value_or(QString()).toInt();
    }
    return status;
}

}  // namespace qorv::platform
