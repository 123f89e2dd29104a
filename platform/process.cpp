#include "platform/process.h"

#include <unistd.h>

#include <ctime>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace qorv::platform {

namespace {

QString WithoutExe(QString name) {
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return name;
}

QString ProgramNameOf(const QString& pid) {
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // A program whose file was replaced (an update) while it runs still runs.
    static const QString kDeleted = QStringLiteral(" (deleted)");
    if (exe.endsWith(kDeleted)) {
        exe.chop(kDeleted.size());
    }
    if (!exe.isEmpty()) {
        return QFileInfo(exe).fileName();
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray first = cmdline.readAll().split('\0').value(0);
        if (!first.isEmpty()) {
            return QFileInfo(QString::fromLocal8Bit(first)).fileName();
        }
    }
    return {};
}

}  // namespace

bool IsProcessRunning(const QString& baseName) {
    const QString wanted = WithoutExe(baseName.trimmed());
    if (wanted.isEmpty()) {
        return false;
    }
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (isPid && WithoutExe(ProgramNameOf(entry)).compare(wanted, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool IsProcessElevated() {
    return ::geteuid() == 0;
}

std::uint64_t ResidentMemoryBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return 0;
    }
    // procfs files report size 0, so read them whole rather than line by line.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:")) {
            const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
            return parts.value(0).toULongLong() * 1024;  // the kernel reports kB
        }
    }
    return 0;
}

QStringList SplitCommandLine(const QString& commandLine) {
    return QProcess::splitCommand(commandLine);
}

bool StartDetached(const QString& commandLine) {
    QStringList parts = SplitCommandLine(commandLine);
    if (parts.isEmpty()) {
        return false;
    }
    const QString program = parts.takeFirst();
    return QProcess::startDetached(program, parts);
}

}  // namespace qorv::platform

namespace qorv::platform {

void UseCachedTimeZone() {
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
        qputenv("TZ", ":/etc/localtime");
        ::tzset();
    }
}

}  // namespace qorv::platform
