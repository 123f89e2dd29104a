#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qorv::platform {
class IniDocument;
}

// One entry of the section TCP2FTP: a TCP user whose uploads go to an FTP location.
struct TTcp2FtpEntry {
    QString TcpUser;
    QString FtpLocation;
    // 2 passive FTP only, 3 passive FTP and import folder, 6 active FTP only, 7 active
    // FTP and import folder; anything below 2 counts as 2.
    int Mode = 2;
    QString FtpUser;
    QString FtpPassword;

    // FTP is passive unless bits 1 and 2 are both set.
    bool Passive() const { return (Mode & 6) != 6; }
    // Bit 0: the upload is also saved in the import folder.
    bool AlsoImport() const { return (Mode & 1) != 0; }
};

// Splits a text into fields at `delimiter`, the way settings texts are split: leading
// blanks and control characters are skipped; a field in `quote`s runs to the closing
// quote (two quotes inside stand for one); any other field ends at the delimiter or at
// a blank or control character, so a blank separates fields too. Two delimiters in a
// row give an empty field, a delimiter at the very end an empty last field.
QStringList SplitQuotedFields(const QString& text, QChar delimiter = QLatin1Char(';'),
                              QChar quote = QLatin1Char('"'));

// The entry of a TCP2FTP line "user=location;mode;ftp user;ftp password"; false when the
// line counts as no entry (empty user or empty location).
bool ParseTcp2FtpEntry(const QString& user, const QString& value, TTcp2FtpEntry& entry);

// Reads keys of the section SETTINGS: a missing key, or an integer key whose value is no
// number, gives the default.
class TCollectorSettingsReader {
public:
    explicit TCollectorSettingsReader(const qorv::platform::IniDocument& ini);
    QString Text(const char* key, const QString& defaultValue = {}) const;
    int Integer(const char* key, int defaultValue) const;

private:
    const qorv::platform::IniDocument& ini_;
};

// The default folders, from the program's folder and name without extension joined.
QString DefaultImportFolder(const QString& programPath);
QString DefaultConfigTransferFolder(const QString& programPath);
QString DefaultArchiveFolder(const QString& programPath);

// The section of TCP users whose uploads go to an FTP location.
inline constexpr const char* kTcp2FtpSection = "TCP2FTP";
// Key and value of each line of that section, in file order.
QList<QPair<QString, QString>> ReadTcp2FtpSection(const qorv::platform::IniDocument& ini);

// Every setting the collector reads from the section SETTINGS of its INI file, once, at
// start-up. Members carry the key names. Switches are integers: above 0 means on.
struct TCollectorSettings {
    QString importdir;
    QString filters;  // upper-cased
    int tcp = 0;      // above 0: the TCP port; 0 or below: no TCP collection
    QString tcpuser;
    QString tcppsw;
    QString tunneltoken;
    QString cfgxfrdir;  // empty unless tcp is above 0
    int ftp = 1;
    int ftpinterval = 60;  // seconds
    QString ftplocation;
    QString ftpuser;
    QString ftppsw;
    int ftppassive = 0;
    qint64 ftpmaxfilesize = 256 * 1024;  // bytes (the key holds KiB)
    int ftptransfertimeout = 60;         // seconds
    // A PEM file of the CA certificates that FTP servers with TLS are checked against;
    // empty for the system's trusted roots.
    QString ftpcafile;
    int pop = 1;
    QString pophost;
    QString popuser;
    QString poppsw;
    int popinterval = 60;
    int popshared = 1;
    int popssl = 0;
    int radio = 1;
    QString radioport;
    int radiorate = 9600;
    int sms = 1;
    QString com;
    int baud = 19200;
    int archive = 1;  // 0 delete imported files, 1 archive to disk, 2 also to an FTP location
    QString archivedir;
    QString arclocation;  // empty unless archive is 2
    int arczip = 0;       // read (default 1) only when archive is above 0
    QString arcuser;
    QString arcpsw;
    int arcpassive = 0;
    QString backupfile;    // the pending-points file
    QString stationsfile;  // the stations file
    int LogActivity = 0;
    // The section TCP2FTP as read: key and value of each line, in file order.
    QList<QPair<QString, QString>> tcp2ftp;

    // The transfer time-out as a date-time span (days).
    double TransferTimeoutSpan() const { return ftptransfertimeout / 86400.0; }
    // The folder the disk thread archives to; empty (delete after import) when archive is off.
    QString DiskArchiveFolder() const { return archive > 0 ? archivedir : QString(); }
    // The TCP2FTP lines that are entries, in file order.
    QList<TTcp2FtpEntry> Tcp2FtpEntries() const;
};

// Reads the settings in their fixed order with the collector's defaults; keys switched
// off by another key are not read and count as empty or 0. `programPath` is the program
// folder and name without extension, the stem of the default file and folder names. A
// missing file reads as a file without keys.
TCollectorSettings ReadCollectorSettings(const qorv::platform::IniDocument& ini, const QString& programPath);

// As above from the collector's INI file; also creates the import folder, the
// configuration-transfer folder (when tcp is above 0) and the archive folder (when
// archive is above 0) where they are missing.
TCollectorSettings LoadCollectorSettings();

// Which worker threads the start-up creates from the settings.
struct TCollectorThreadPlan {
    bool Store = true;
    bool Disk = true;
    bool Forwarder = false;  // the folder "Fwd2Host" exists in the import folder
    bool TcpServer = false;
    bool Pop = false;
    bool Sms = false;
    bool Radio = false;
    bool Ftp = false;
    bool Archiver = false;
};

TCollectorThreadPlan PlanCollectorThreads(const TCollectorSettings& settings, bool forwardFolderExists);

// The forwarder's folder inside the import folder.
QString ForwardFolder(const TCollectorSettings& settings);
