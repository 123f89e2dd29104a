#pragma once

#include <QString>

// What the settings dialog edits and writes, without the window: the port, the logon
// realm and the HTTPS files. The dialog shows these fields and calls the handlers.
class TWebServerPropModel {
public:
    static constexpr int kRealmMaxLength = 32;

    // `programFolder` holds the default certificate and key files.
    TWebServerPropModel(QString iniFile, QString programFolder);

    // Loads the fields: the port from the machine registry's TCPPort (default 80), then
    // the INI file; the HTTPS files default to server.key, server.crt and ca.crt in the
    // program folder.
    void FormCreate();
    // The HTTPS box changed: port 80 becomes 443 when it is checked, 443 becomes 80 when
    // it is not.
    void SecureBoxClick(bool checked);
    // Checks the HTTPS files (when checked) in the order key, certificate, root; the first
    // missing one is marked and nothing is written (false). Otherwise writes the INI file
    // and returns true (the dialog closes).
    bool OkBtnClick();

    int Port = 80;
    QString Realm;
    // OpenSSL is linked into the program, so HTTPS can always be chosen.
    bool SecureEnabled = true;
    bool Secure = false;
    QString KeyFile;
    QString CertFile;
    QString RootFile;
    // The edit to show in red: "key", "cert", "root" or empty.
    QString MissingFile;

private:
    QString iniFile_;
    QString programFolder_;
};
