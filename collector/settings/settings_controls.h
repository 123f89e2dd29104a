#pragma once

#include <QString>
#include <QStringList>

// The pages of the settings dialog, by their captions, in their order.
namespace settings_pages {
inline const QString General = QStringLiteral("General");
inline const QString Tcp = QStringLiteral("TCP/IP");
inline const QString Ftp = QStringLiteral("FTP");
inline const QString Email = QStringLiteral("E-mail");
inline const QString Radio = QStringLiteral("Radio");
inline const QString Archive = QStringLiteral("Archive");
}  // namespace settings_pages

// What the settings dialog's controls hold, as plain values: the form shows these and
// copies its controls back into them before every check.
struct TSettingsControls {
    QString ImportDir;
    QString Filters;

    bool TcpOn = false;
    int TcpPort = 37;
    QString TcpUser;
    QString TcpPassword;
    QString ConfigTransferDir;
    bool TunnelOn = false;
    QString Token;

    bool FtpOn = false;
    QString FtpLocation;
    QString FtpUser;
    QString FtpPassword;
    bool FtpPassive = false;
    int FtpMinutes = 1;
    // PEM file of the CA certificates FTP servers with TLS are checked against.
    QString FtpCaFile;

    bool PopOn = false;
    QString PopHost;
    QString PopUser;
    QString PopPassword;
    bool PopSsl = false;
    int PopMinutes = 1;
    bool PopShared = true;

    bool RadioOn = false;
    QString RadioPort;
    int RadioRate = 0;  // one of RadioRates(), 0 for none chosen

    // 0 delete imported files, 1 archive to disk, 2 also to an FTP location; -1 when
    // the file held another value and none of the three is chosen.
    int Archive = 1;
    QString ArchiveDir;
    bool ArchiveZip = true;
    QString ArchiveLocation;
    QString ArchiveUser;
    QString ArchivePassword;
    bool ArchivePassive = false;
};

// A check or connection test that failed: the control (by object name) to mark red,
// the page left shown, and the message to show (empty: the red mark says it all).
struct TSettingsFault {
    QString Control;
    QString Page;
    QString Message;
};

// The baud rates the radio port offers.
const QList<int>& RadioRates();
