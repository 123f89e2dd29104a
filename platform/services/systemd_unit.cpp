/*
 * Makes a service start at boot: turns a ServiceConfig into the text of a systemd unit, writes it
 * to the unit folder and has systemctl reload and enable it. Removal disables the unit, deletes
 * the file and reloads. The systemctl calls go through RunSystemctl, which blocks until the
 * program ends or a time-out passes and turns the outcome into a ServiceError. Installing does not
 * start the service and does not check for systemd itself, so a caller asks SystemdAvailable
 * first.
 */
#include "platform/services/systemd_unit.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace qorv::platform {

namespace {

// A variable that is set but empty counts as not set.
QString EnvironmentOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString UnitFolder() {
    return EnvironmentOr("QORV_SYSTEMD_UNIT_DIR", QStringLiteral("/etc/systemd/system"));
}

// One word of a unit file line: quoted when it holds blanks or quotes; "%" is the
// specifier character of unit files and is doubled.
QString UnitWord(QString text) {
    // Doubled before the early return, because specifiers are expanded in unquoted words too.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('\t'))) {
        return text;
    }
    // Backslashes go first: in the other order the backslash put before a quote would itself be
    // doubled and the quote would end the word early.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A value that systemd takes whole, to the end of the line (a path): never quoted.
QString UnitValue(QString text) {
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// A line break inside a value would end its line, and systemd would read the rest as a setting of
// its own.
QString OneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Lets the service account write the runtime folder (pid and state files, sockets).
void GiveRuntimeFolderTo(const QString& account) {
    const QString folder = RuntimeFolder();
    EnsureFolder(folder);
    // Only root can give a folder to another account; for other users the owner stays as it is.
    if (::geteuid() != 0) {
        return;
    }
    if (const passwd* entry = ::getpwnam(account.toLocal8Bit().constData())) {
        if (::chown(QFile::encodeName(folder).constData(), entry->pw_uid, entry->pw_gid) != 0) {
            // The unit still works for root-owned installations; nothing more to do.
        }
    }
}

}  // namespace

bool SystemdAvailable() {
    const QString runDir = EnvironmentOr("QORV_SYSTEMD_RUN_DIR", QStringLiteral("/run/systemd/system"));
    const QFileInfo units(UnitFolder());
    // The unit folder must also be writable by this process, so an ordinary user usually gets
    // false even where systemd runs.
    return QFileInfo(runDir).isDir() && units.isDir() && units.isWritable();
}

QString SystemdUnitPath(const QString& name) {
    return UnitFolder() + QLatin1Char('/') + name + QStringLiteral(".service");
}

bool HasSystemdUnit(const QString& name) {
    return QFileInfo::exists(SystemdUnitPath(name));
}

QString ServiceAccount() {
    const QFileInfo registry(ConfigFolder() + QStringLiteral("/registry.ini"));
    // The file's owner comes before the folder's, as the two can differ. owner() is empty when the
    // path is missing or its user id has no name, and root is used then.
    QString owner = registry.exists() ? registry.owner() : QFileInfo(ConfigFolder()).owner();
    return owner.isEmpty() ? QStringLiteral("root") : owner;
}

QString SystemdUnitText(const ServiceConfig& config, const QString& account) {
    // systemd starts the wrapper with its own environment, not with that of the installing
    // process, so the folders in effect now are written into the unit.
    QStringList environment = {
        QString::fromLatin1(kServiceMarkerVariable) + QLatin1Char('=') + config.name,
        QStringLiteral("QORV_CONFIG_DIR=") + ConfigFolder(),
        QStringLiteral("QORV_RUNTIME_DIR=") + RuntimeFolder(),
    };
    for (const char* name : {"QORV_PROGRAM_DIR", "QORV_USER_CONFIG_DIR"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) {
            environment << QString::fromLatin1(name) + QLatin1Char('=') + value;
        }
    }
    QString text;
    text += QStringLiteral("[Unit]\n");
    text += QStringLiteral("Description=") + UnitValue(OneLine(config.displayName)) + QLatin1Char('\n');
    text += QStringLiteral("After=network.target\n\n");
    text += QStringLiteral("[Service]\n");
    text += QStringLiteral("Type=simple\n");
    // ExecStart is split into words at blanks, so the path may need quotes; WorkingDirectory below
    // takes the rest of the line, where quotes would become part of the path.
    text += QStringLiteral("ExecStart=") + UnitWord(OneLine(config.wrapperPath)) + QLatin1Char('\n');
    text += QStringLiteral("WorkingDirectory=") + UnitValue(OneLine(QFileInfo(config.wrapperPath).absolutePath())) +
            QLatin1Char('\n');
    // /run is empty after a boot and only root may write it: systemd makes the runtime
    // folder for the service account at each start, and keeps it while the other
    // services still use it.
    const QString runtime = RuntimeFolder();
    // RuntimeDirectory is relative to /run, so "/run/" (5 characters) is cut off: "/run/a/b"
    // becomes "a/b". A runtime folder elsewhere gets no such line.
    if (runtime.startsWith(QStringLiteral("/run/"))) {
        text += QStringLiteral("RuntimeDirectory=") + UnitWord(OneLine(runtime.mid(5))) + QLatin1Char('\n');
        text += QStringLiteral("RuntimeDirectoryPreserve=yes\n");
    }
    // The quotes go around the whole assignment: NAME=/srv/my data becomes "NAME=/srv/my data".
    // Unquoted, systemd would split it at the blank into two entries.
    for (const QString& entry : environment) {
        text += QStringLiteral("Environment=") + UnitWord(OneLine(entry)) + QLatin1Char('\n');
    }
    text += QStringLiteral("User=") + account + QLatin1Char('\n');
    // The wrapper gets SIGTERM and stops its program; whatever is left after the
    // time-out is killed. The wrapper restarts its program itself.
    text += QStringLiteral("KillMode=mixed\n");
    // In seconds: the wrapper has ten minutes to stop its program before systemd kills what is
    // left.
    text += QStringLiteral("TimeoutStopSec=600\n");
    text += QStringLiteral("Restart=no\n\n");
    text += QStringLiteral("[Install]\n");
    text += QStringLiteral("WantedBy=multi-user.target\n");
    return text;
}

ServiceError RunSystemctl(const QStringList& arguments) {
    QProcess process;
    // systemctl writes its complaints to stderr; merging puts them into the text that the failure
    // below reports.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(EnvironmentOr("QORV_SYSTEMCTL", QStringLiteral("systemctl")), arguments);
    if (!process.waitForStarted(10000)) {
        return {kServiceStartFailed, QStringLiteral("systemctl could not be started")};
    }
    if (!process.waitForFinished(120000)) {
        // This ends the waiting only: a job that systemd has already accepted goes on. The second
        // wait collects the killed process before `process` is destroyed.
        process.kill();
        process.waitForFinished(5000);
        return {kServiceRequestTimeout, QStringLiteral("systemctl %1 did not answer").arg(arguments.join(' '))};
    }
    // A crash counts as a failure whatever the exit code says. The output is cut to 400 characters
    // to keep the error text short.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed().left(400);
        return {kServiceStartFailed, QStringLiteral("systemctl %1 failed: %2").arg(arguments.join(' '), output)};
    }
    return ServiceError::Ok();
}

ServiceError InstallSystemdUnit(const ServiceConfig& config) {
    const QString account = ServiceAccount();
    QString error;
    // The file must be in place before the reload, and the reload comes before enabling, so that
    // systemd works from the new text. If a later step fails, the file stays.
    if (!WriteFileAtomically(SystemdUnitPath(config.name), SystemdUnitText(config, account).toUtf8(), 0644, &error)) {
        return {kServiceAccessDenied, error};
    }
    GiveRuntimeFolderTo(account);
    if (ServiceError reload = RunSystemctl({QStringLiteral("daemon-reload")}); reload.Failed()) {
        return reload;
    }
    return RunSystemctl({QStringLiteral("enable"), config.name + QStringLiteral(".service")});
}

ServiceError RemoveSystemdUnit(const QString& name) {
    // A service that never got a unit, or whose unit is already gone, is no error.
    if (!HasSystemdUnit(name)) {
        return ServiceError::Ok();
    }
    // Disabled while the file still exists, since systemctl looks the unit up by it. A failure
    // here does not stop the removal; it is returned at the end.
    const ServiceError disable = RunSystemctl({QStringLiteral("disable"), name + QStringLiteral(".service")});
    if (!QFile::remove(SystemdUnitPath(name))) {
        return {kServiceAccessDenied, QStringLiteral("Cannot remove %1").arg(SystemdUnitPath(name))};
    }
    // Makes systemd forget the deleted unit. Its result is dropped, and the caller learns how the
    // disabling went.
    RunSystemctl({QStringLiteral("daemon-reload")});
    return disable;
}

}  // namespace qorv::platform
