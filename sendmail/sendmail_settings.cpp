/*
 * Reads the mail server settings from SendMail.ini in the program's folder and decides how the
 * connection is secured. A missing entry is not reported here; SendMailJob refuses an empty server
 * later.
 */
#include "sendmail/sendmail_settings.h"

#include "datastore/common/password_scrambling.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

QString TSendMailSettings::DefaultFileName() {
    return qorv::platform::ProgramFolder() + QStringLiteral("/SendMail.ini");
}

TSendMailSettings TSendMailSettings::Read(const QString& iniFileName) {
    const qorv::platform::TIniFile ini(iniFileName);
    const QString section = QStringLiteral("SETTINGS");
    TSendMailSettings settings;
    // Trimmed, so that an entry of blanks counts as empty; user and password keep their blanks.
    settings.server = ini.ReadString(section, QStringLiteral("Server")).trimmed();
    settings.port = ini.ReadInteger(section, QStringLiteral("Port"), 25);
    settings.sender = ini.ReadString(section, QStringLiteral("Sender")).trimmed();
    settings.user = ini.ReadString(section, QStringLiteral("User"));
    // The INI file holds the password scrambled, so a plain one typed into it would not come out
    // as written.
    settings.password = UnscramblePassword(ini.ReadString(section, QStringLiteral("Password")));
    settings.tlsCaFile = ini.ReadString(section, QStringLiteral("TlsCaFile"));
    // Case and outer blanks do not matter: " TLS " selects ImplicitTls.
    const QString security = ini.ReadString(section, QStringLiteral("Security")).trimmed().toLower();
    if (security == QLatin1String("tls")) {
        settings.security = TSmtpSecurity::ImplicitTls;
    } else if (security == QLatin1String("starttls")) {
        settings.security = TSmtpSecurity::StartTls;
    } else if (security == QLatin1String("plain")) {
        settings.security = TSmtpSecurity::Plain;
    } else {
        // A missing or unknown word leaves the choice to the port and to whether a user or
        // password is set, so both must be read before this point.
        settings.security = SmtpSecurityFor(settings.port, !settings.user.isEmpty() || !settings.password.isEmpty());
    }
    return settings;
}
