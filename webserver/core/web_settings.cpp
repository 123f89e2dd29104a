/*
 * Derives the INI and log file names from the running program's own file name and reads the
 * server's settings from that INI file. Both names share one base, so a renamed copy of the
 * program gets its own settings and log.
 */
#include "webserver/core/web_settings.h"

#include <QFileInfo>

#include "datastore/common/program_names.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

QString ProgramBaseName() {
    // Only the last suffix is dropped: "web.test.exe" gives "web.test", hence "web.test.ini".
    const QString name = QFileInfo(qorv::platform::ProgramFile()).completeBaseName();
    return name.isEmpty() ? QStringLiteral("qorvLumetraxWebServer") : name;
}

}  // namespace

QString WebServerIniFile() {
    return qorv::platform::ProgramFolder() + QLatin1Char('/') + ProgramBaseName() + QStringLiteral(".ini");
}

QString WebServerLogFile() {
    return qorv::platform::ProgramFolder() + QLatin1Char('/') + ProgramBaseName() + QStringLiteral(".log");
}

TWebServerSettings ReadWebServerSettings(const QString& iniFile) {
    TWebServerSettings settings;
    // Set before the try block so that a default realm exists even when the file cannot be read.
    settings.Realm = BaseName.isEmpty() ? QStringLiteral("qorvLumetrax") : BaseName;
    // An exception ends the reading quietly: values read so far stay, the others keep their
    // defaults.
    try {
        const qorv::platform::TIniFile ini(iniFile);
        const QString s = QStringLiteral("SETTINGS");
        settings.TCPPort = ini.ReadInteger(s, QStringLiteral("TCPPort"), settings.TCPPort);
        // Trimmed so that an entry of blanks counts as no address.
        settings.IPAddress = ini.ReadString(s, QStringLiteral("IPAddress")).trimmed();
        settings.SSL = ini.ReadInteger(s, QStringLiteral("SSL"), 0);
        settings.CertFile = ini.ReadString(s, QStringLiteral("CertFile"));
        settings.KeyFile = ini.ReadString(s, QStringLiteral("KeyFile"));
        settings.RootCertFile = ini.ReadString(s, QStringLiteral("RootCertFile"));
        settings.Realm = ini.ReadString(s, QStringLiteral("Realm"), settings.Realm);
        settings.ZeroRatingProxy = ini.ReadString(s, QStringLiteral("ZeroRatingProxy")).trimmed();
        settings.MaxPictureSize = ini.ReadInteger(s, QStringLiteral("MaxPictureSize"), settings.MaxPictureSize);
        settings.MaxPictureDays = ini.ReadInteger(s, QStringLiteral("MaxPictureDays"), settings.MaxPictureDays);
    } catch (...) {
    }
    return settings;
}
