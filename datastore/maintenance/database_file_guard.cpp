#include "datastore/maintenance/database_file_guard.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "datastore/sql/sqlite_use_lock.h"

namespace {

// Links followed at most this often before a name counts as unresolved.
constexpr int kMaxLinkDepth = 32;

// What a name stands for: an existing file by device and inode, a name yet to be
// created by its folder's device and inode and its own name.
struct TFileIdentity {
    bool Known = false;
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    QString Name;

    bool operator==(const TFileIdentity& other) const {
        return Known && other.Known && Exists == other.Exists && Device == other.Device && Inode == other.Inode &&
               Name == other.Name;
    }
};

TFileIdentity IdentityOf(const QString& path) {
    TFileIdentity identity;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        identity.Known = identity.Exists = true;
        identity.Device = status.st_dev;
        identity.Inode = status.st_ino;
        return identity;
    }
    // A dangling link names the file it would create.
    QString target = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < kMaxLinkDepth && QFileInfo(target).isSymLink(); ++depth) {
        target = QFileInfo(target).symLinkTarget();
    }
    const QFileInfo info(target);
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &status) == 0) {
        identity.Known = true;
        identity.Device = status.st_dev;
        identity.Inode = status.st_ino;
        identity.Name = info.fileName();
    }
    return identity;
}

// The database and the files beside it, under the name it was given and under its
// resolved name (SQLite names its log after the file a link points to).
QStringList DatabaseAndCompanions(const QString& databaseFile) {
    QStringList names{databaseFile};
    const QString resolved = QFileInfo(databaseFile).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != databaseFile) {
        names << resolved;
    }
    QStringList all;
    for (const QString& name : names) {
        all << name << name + QStringLiteral("-journal") << name + QStringLiteral("-wal")
            << name + QStringLiteral("-shm") << SqliteLockFileOf(name);
    }
    return all;
}

}  // namespace

bool IsDatabaseOrCompanionFile(const QString& databaseFile, const QString& file) {
    if (databaseFile.isEmpty() || file.isEmpty()) {
        return false;
    }
    const TFileIdentity candidate = IdentityOf(file);
    if (!candidate.Known) {
        return false;
    }
    for (const QString& name : DatabaseAndCompanions(databaseFile)) {
        if (IdentityOf(name) == candidate) {
            return true;
        }
    }
    return false;
}

QString DatabaseFileRefusal(const QString& databaseFile, const QString& file) {
    if (!IsDatabaseOrCompanionFile(databaseFile, file)) {
        return QString();
    }
    return QStringLiteral("%1 is the database itself or one of its journal, WAL or lock files: choose another file")
        .arg(file);
}
