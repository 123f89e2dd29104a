#pragma once

#include <QString>

// The web server's own settings, section SETTINGS of the INI file beside the program
// (the program's file name with ".ini"). The settings dialog writes them; the server
// reads them once at start.
struct TWebServerSettings {
    int TCPPort = 80;
    QString IPAddress;
    int SSL = 0;
    QString CertFile;
    QString KeyFile;
    QString RootCertFile;
    QString Realm;  // default: the product's base name
    QString ZeroRatingProxy;
    int MaxPictureSize = 4000;  // pixels per side of a chart, player or trend picture
    int MaxPictureDays = 366;   // the longest period such a picture shows
};

// The program's INI file: <program folder>/<program file name>.ini.
QString WebServerIniFile();
// The program's log file: <program folder>/<program file name>.log.
QString WebServerLogFile();
// Reads the settings; keys missing or unreadable keep their defaults.
TWebServerSettings ReadWebServerSettings(const QString& iniFile);
