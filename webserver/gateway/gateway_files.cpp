/*
 * Turns a logger's identity into file paths below the "datacollector" folder, and reads, writes
 * and deletes such files. Lookups of existing files go through Find, which ignores case;
 * ConfigFile and TlrFile merely put a path together. Save and Take work on a complete path
 * obtained beforehand.
 */
#include "webserver/gateway/gateway_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/atomic_file.h"
#include "webserver/core/web_files.h"

TGatewayFiles::TGatewayFiles(const QString& webDataFolder) : root_(webDataFolder + QStringLiteral("/datacollector")) {}

QString ConfigFileName(const TLoggerIdentity& logger) {
    return logger.Module + QLatin1Char('_') + logger.SerialNumber + QStringLiteral(".cfg");
}

QString TGatewayFiles::Find(const QString& relative) const { return FindFileNoCase(root_, relative); }

QString TGatewayFiles::UpdateFile(const TLoggerIdentity& logger) const {
    // The check comes before the name is built, because module and serial number become part of a
    // path.
    if (!logger.NamesFiles()) return QString();
    return Find(QStringLiteral("update\\") + ConfigFileName(logger));
}

QString TGatewayFiles::FirmwareFile(const TLoggerIdentity& logger, const QString& requestPath) const {
    // Without a serial number the path would have no folder of the logger's own below "upgrade".
    if (!logger.NamesFiles() || logger.SerialNumber.isEmpty()) return QString();
    return Find(QStringLiteral("upgrade\\") + logger.SerialNumber + QLatin1Char('\\') + requestPath);
}

// Does not check the identity, so a caller must make sure that NamesFiles holds before using the
// path. The same goes for TlrFile.
QString TGatewayFiles::ConfigFile(const TLoggerIdentity& logger) const {
    return root_ + QStringLiteral("/configs/") + ConfigFileName(logger);
}

bool TGatewayFiles::HasConfig(const TLoggerIdentity& logger) const {
    return logger.NamesFiles() && !Find(QStringLiteral("configs\\") + ConfigFileName(logger)).isEmpty();
}

QString TGatewayFiles::TlrFile(const TLoggerIdentity& logger) const {
    return root_ + QStringLiteral("/tlr/") + logger.Module + QLatin1Char('_') + logger.SerialNumber +
           QStringLiteral(".tlr");
}

QString TGatewayFiles::FirmwareOffer(const TLoggerIdentity& logger) const {
    if (!logger.NamesFiles() || logger.SerialNumber.isEmpty() || !IsPlainName(logger.Comment)) return QString();
    const QString prefix = logger.Comment + QStringLiteral("LoggerFWV");
    const QDir upgrade(root_ + QStringLiteral("/upgrade"));
    // On a file system that distinguishes case, several folders can match the serial number; the
    // search goes on to the next when one offers nothing.
    for (const QString& sub : upgrade.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (sub.compare(logger.SerialNumber, Qt::CaseInsensitive) != 0) continue;
        // Names are sorted as text, so a file ending in "V10.bin" comes before one ending in
        // "V9.bin".
        for (const QString& name : QDir(upgrade.filePath(sub)).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (!name.startsWith(prefix, Qt::CaseInsensitive) ||
                !name.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
                continue;
            }
            // Found again through the check that keeps links inside the folder.
            const QString found = Find(QStringLiteral("upgrade\\") + sub + QLatin1Char('\\') + name);
            if (!found.isEmpty()) return found;
        }
    }
    return QString();
}

bool TGatewayFiles::Save(const QString& path, const QByteArray& data) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    return qorv::platform::WriteFileAtomically(path, data, -1, nullptr);
}

bool TGatewayFiles::Take(const QString& path, QByteArray& content, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // A negative limit reads the whole file. With a limit of 4, a file of 10 bytes yields its
    // first 4, and the rest is lost with the deletion.
    content = maxBytes < 0 ? file.readAll() : file.read(maxBytes);
    // Closed before the removal, since Windows does not delete a file that is held open this way.
    file.close();
    QFile::remove(path);
    return true;
}
