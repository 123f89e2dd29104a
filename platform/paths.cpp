/*
 * Works out where the program, its settings and its runtime files live. For each folder an
 * environment variable wins over the built-in choice, and it is read again at every call, with
 * nothing cached. The look-ups only compute a path; creating the folder is left to EnsureFolder.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qorv::platform {

namespace {

QString FromEnvironment(const char* name) {
    // An unset variable and an empty one both give an empty string, so callers treat them alike.
    return QString::fromLocal8Bit(qgetenv(name));
}

}  // namespace

QString ProgramFile() {
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationFilePath();
    }
    // Qt needs the application object to know its path; before that exists, the kernel's link to
    // the running program is read.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString ProgramFolder() {
    const QString overridden = FromEnvironment("QORV_PROGRAM_DIR");
    if (!overridden.isEmpty()) {
        return QDir::cleanPath(overridden);
    }
    return QFileInfo(ProgramFile()).absolutePath();
}

QString ConfigFolder() {
    const QString overridden = FromEnvironment("QORV_CONFIG_DIR");
    return QDir::cleanPath(overridden.isEmpty() ? QStringLiteral("/etc/qorvLumetrax") : overridden);
}

QString UserConfigFolder() {
    const QString overridden = FromEnvironment("QORV_USER_CONFIG_DIR");
    if (!overridden.isEmpty()) {
        return QDir::cleanPath(overridden);
    }
    QString base = FromEnvironment("XDG_CONFIG_HOME");
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/qorvLumetrax"));
}

QString RuntimeFolder() {
    const QString overridden = FromEnvironment("QORV_RUNTIME_DIR");
    if (!overridden.isEmpty()) {
        return QDir::cleanPath(overridden);
    }
    if (geteuid() == 0) {
        return QStringLiteral("/run/qorvLumetrax");
    }
    const QString xdg = FromEnvironment("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty()) {
        return QDir::cleanPath(xdg + QStringLiteral("/qorvLumetrax"));
    }
    // The user id keeps the folders of different users apart in the shared /tmp: id 1000 gives
    // /tmp/qorvLumetrax-1000.
    return QStringLiteral("/tmp/qorvLumetrax-%1").arg(geteuid());
}

bool EnsureFolder(const QString& path) {
    // Creates missing parents too, and also returns true when the folder already exists.
    return QDir().mkpath(path);
}

}  // namespace qorv::platform
