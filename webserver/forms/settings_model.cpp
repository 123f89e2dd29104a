/*
 * Loads the settings into plain fields, keeps port and HTTPS choice in step, and writes them back
 * once the needed files exist. FormCreate comes first, the dialog then changes the fields, and
 * OkBtnClick checks and saves them.
 */
#include "webserver/forms/settings_model.h"

#include <QFileInfo>

#include "datastore/common/program_names.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

TWebServerPropModel::TWebServerPropModel(QString iniFile, QString programFolder)
    : iniFile_(std::move(iniFile)), programFolder_(std::move(programFolder)) {
    // The slash lets file names be appended directly: "/opt/web" becomes "/opt/web/". An empty
    // folder stays empty, so the defaults are then bare file names rather than files in the root
    // folder.
    if (!programFolder_.isEmpty() && !programFolder_.endsWith(QLatin1Char('/'))) programFolder_ += QLatin1Char('/');
}

void TWebServerPropModel::FormCreate() {
    int defaultPort = 80;
    // A registry that cannot be read is no error here; the port default stays 80.
    try {
        qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
        if (registry.OpenKeyReadOnly(RegistryRootKey)) defaultPort = registry.ReadInteger(QStringLiteral("TCPPort"), 80);
    } catch (...) {
    }
    const QString s = QStringLiteral("SETTINGS");
    const qorv::platform::TIniFile ini(iniFile_);
    Port = ini.ReadInteger(s, QStringLiteral("TCPPort"), defaultPort);
    Realm = ini.ReadString(s, QStringLiteral("Realm"), BaseName.isEmpty() ? QStringLiteral("qorvLumetrax") : BaseName)
                .left(kRealmMaxLength);
    Secure = SecureEnabled && ini.ReadInteger(s, QStringLiteral("SSL"), 0) >= 1;
    KeyFile = ini.ReadString(s, QStringLiteral("KeyFile"), programFolder_ + QStringLiteral("server.key"));
    CertFile = ini.ReadString(s, QStringLiteral("CertFile"), programFolder_ + QStringLiteral("server.crt"));
    RootFile = ini.ReadString(s, QStringLiteral("RootCertFile"), programFolder_ + QStringLiteral("ca.crt"));
    // Applies the port rule to the loaded values too: port 80 stored with SSL=1 appears as 443.
    SecureBoxClick(Secure);
}

// Only the two standard ports are swapped; a port such as 8080 is kept.
void TWebServerPropModel::SecureBoxClick(bool checked) {
    Secure = checked && SecureEnabled;
    if (Secure && Port == 80) Port = 443;
    if (!Secure && Port == 443) Port = 80;
}

bool TWebServerPropModel::OkBtnClick() {
    // Cleared first so that a file supplied since the last try does not stay marked.
    MissingFile.clear();
    if (Secure) {
        const std::pair<const char*, QString> files[] = {{"key", KeyFile}, {"cert", CertFile}, {"root", RootFile}};
        for (const auto& [name, file] : files) {
            if (!QFileInfo(file).isFile()) {
                MissingFile = QLatin1String(name);
                return false;
            }
        }
    }
    qorv::platform::TIniFile ini(iniFile_);
    ini.Update([this](qorv::platform::IniDocument& document) {
        const QString s = QStringLiteral("SETTINGS");
        document.SetValue(s, QStringLiteral("TCPPort"), QString::number(Port));
        document.SetValue(s, QStringLiteral("Realm"), Realm.left(kRealmMaxLength));
        // Written as 1 or 0, so a stored value above 1 comes back as 1.
        document.SetValue(s, QStringLiteral("SSL"), QString::number(Secure ? 1 : 0));
        document.SetValue(s, QStringLiteral("KeyFile"), KeyFile);
        document.SetValue(s, QStringLiteral("CertFile"), CertFile);
        document.SetValue(s, QStringLiteral("RootCertFile"), RootFile);
    });
    return true;
}
