/*
 * Picks the folder for generated files and names the settings file. The work folder is kept in one
 * variable of this file: SetWorkFolder stores it, and WorkFolder falls back to a private temporary
 * folder when none is stored. Folder results end in "/", except the empty string that stands for
 * failure.
 */
#include "desktop/mainwindow/startup/desktop_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

#include "platform/paths.h"

namespace {

QString workFolder;

QString WithSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// True when `path` is a folder (not a link) of this user, reachable by nobody else.
bool IsOwnPrivateFolder(const QByteArray& path) {
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link is refused even when it leads to a folder
    // of this user.
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

}  // namespace

QString DesktopIniFileName() {
    return qorv::platform::UserConfigFolder() + QStringLiteral("/qorvLumetrax.INI");
}

QString PrivateWorkFolder(const QString& tempRoot) {
    const QByteArray path =
        QFile::encodeName(WithSlash(tempRoot) + QStringLiteral("qorvLumetrax-%1").arg(geteuid()));
    // mkdir also fails when the folder exists, hence the second condition. The check inside runs
    // after a successful mkdir as well.
    if (mkdir(path.constData(), 0700) == 0 || IsOwnPrivateFolder(path)) {
        if (IsOwnPrivateFolder(path)) {
            return WithSlash(QFile::decodeName(path));
        }
    }
    // Someone else holds the name: a folder of our own with a name nobody can guess.
    QByteArray pattern = QFile::encodeName(WithSlash(tempRoot) + QStringLiteral("qorvLumetrax-XXXXXX"));
    // mkdtemp replaces the six X in the buffer with the chosen name, so pattern holds the real
    // path afterwards.
    if (mkdtemp(pattern.data()) != nullptr) {
        return WithSlash(QFile::decodeName(pattern));
    }
    return QString();
}

QString ChooseWorkFolder(const QString& registryWorkingPath) {
    if (!registryWorkingPath.isEmpty() && QFileInfo(registryWorkingPath).isDir()) {
        return WithSlash(registryWorkingPath);
    }
    return PrivateWorkFolder(QDir::tempPath());
}

QString WorkFolder() {
    // After a failure the variable is still empty, so the next call tries again.
    if (workFolder.isEmpty()) {
        workFolder = ChooseWorkFolder(QString());
    }
    return workFolder;
}

void SetWorkFolder(const QString& folder) {
    workFolder = folder.isEmpty() ? QString() : WithSlash(folder);
}
