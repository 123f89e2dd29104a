/*
 * Fills the shared server settings once, at construction, and answers MIME lookups afterwards. The
 * constructor trims the web root first, because the folder of the collector's settings is derived
 * from it. Neither the constructor nor the lookup lets an exception out: the first keeps whatever
 * values it has so far, the second returns an empty string.
 */
#include "webserver/core/server_properties.h"

#include <QDir>
#include <QFileInfo>

#include "platform/ini_file.h"

namespace {

// The settings file in `folder` whose name matches without case (the file names come
// from a case-insensitive file system).
QString FindCollectorIni(const QString& folder) {
    const QDir dir(folder);
    const QStringList present = dir.entryList(QDir::Files);
    QString chosen;
    // The order of the candidate names decides, not the order of the directory listing.
    for (const char* name : kCollectorIniNames) {
        chosen = dir.filePath(QLatin1String(name));
        for (const QString& file : present) {
            if (file.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return dir.filePath(file);
        }
    }
    // With no match, the path of the last candidate goes back.
    return chosen;
}

}  // namespace

TServerProperties::TServerProperties(const QString& webDataFolder) : WebDataFolder(webDataFolder) {
    // For a path ending in a separator, absolutePath() would give the folder itself instead of its
    // parent. "/srv/web//" becomes "/srv/web", whose parent is "/srv"; a lone "/" stays.
    while (WebDataFolder.size() > 1 && (WebDataFolder.endsWith(QLatin1Char('/')) ||
                                        WebDataFolder.endsWith(QLatin1Char('\\')))) {
        WebDataFolder.chop(1);
    }
    try {
        const qorv::platform::TIniFile ini(FindCollectorIni(QFileInfo(WebDataFolder).absolutePath()));
        const QString section = QStringLiteral("SETTINGS");
        CollectorPort = ini.ReadInteger(section, QStringLiteral("tcp"), 0);
        CollectorUser = ini.ReadString(section, QStringLiteral("tcpuser"));
        CollectorPassword = ini.ReadString(section, QStringLiteral("tcppsw"));
    } catch (...) {
    }
}

QString LookupContentType(TServerProperties* properties, const QString& extension) {
    try {
        std::lock_guard<std::mutex> lock(properties->MimeLock);
        return properties->MimeTypes.Values(extension.toLower());
    } catch (...) {
        return QString();
    }
}
