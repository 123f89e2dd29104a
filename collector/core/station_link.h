#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/socket_handle.h"
#include "collector/core/sync_record.h"
#include "datastore/common/date_time.h"

// One limit-change record of a station entry, keyed by the tag's DAQTAG (compared
// without case).
struct TLimitChange {
    QString Key;
    std::unique_ptr<TSyncRecord> Record;
};

// One entry of the collector's station table: a logger station (keyed by its serial
// number) or a login user without one (from the USERS table or the TCP2FTP list). Every
// read or write of an entry happens while the table is locked.
//
// Stations-file line, one per station and USERS login:
//   "serial";next call as a day count ("%lf");"user";"scrambled password";"station name";
//   root location;"scrambled tunnel request"
class TStationLink {
public:
    // Reads a stations-file line; missing fields take defaults: no field at all makes
    // the trimmed line the serial number; no next call: now + 1 day; no station name:
    // the serial number. An empty text makes a user entry, a bare serial number a new
    // station entry.
    explicit TStationLink(const QString& line = QString());

    QString ToText() const;
    // The line as the stations file holds it: one byte per character when it was read so
    // (a file of an older installation) and every character fits, else UTF-8.
    QByteArray ToBytes() const;

    bool IsStation() const { return !SerialNumber.isEmpty(); }

    QString SerialNumber;  // empty for user entries
    QString StationName;
    TDateTime NextCall = 0;    // when the logger is expected to call next
    TDateTime LastCall = 1.0;  // 31 December 1899 until its first call in this run
    QString User;
    int RootLocation = 0;  // ROOTLOCID of the user; 0 when none
    QString Password;      // plain in memory, scrambled in the file
    // A terminal link (logger side and terminal side); null when none. The table only
    // shuts sockets down, which wakes and ends the conversation that owns them; the owner
    // closes it, and a handle kept here after that shuts down nothing (never a number
    // the system has handed out again).
    QString LoggerKey;
    TSocketRef LoggerSocket;
    QString TerminalKey;
    TSocketRef TerminalSocket;
    int TransferAttempts = 0;  // failed attempts for PendingFile so far
    QString PendingFile;       // configuration or firmware file waiting for this logger
    QString TunnelRequest;     // parameters of a waiting tunnel request
    int ForwardMode = 1;       // 1 loggers and USERS logins; the TCP2FTP mode (2 or more)
    QString FtpUser;
    QString FtpLocation;
    bool Busy = false;  // a connection is sending this logger a file or its limit changes
    std::vector<TLimitChange> LimitChanges;
    // The line was read one byte per character (no valid UTF-8).
    bool OneBytePerCharacter = false;

private:
    // A scrambled field as the line held it and the plain text it stands for: written
    // back as it was while the plain text is unchanged (scrambling again would pick
    // another key).
    struct TScrambledField {
        QString Plain;
        QString Scrambled;
    };
    static QString FieldText(const QString& plain, const TScrambledField& read);

    TScrambledField passwordRead_;
    TScrambledField tunnelRequestRead_;
};

// The text of a stations-file line: UTF-8, or, for a line that is no valid UTF-8 (an
// older installation wrote one byte per character), each byte one character (Latin-1).
QString StationsFileLineText(const QByteArray& bytes, bool* oneBytePerCharacter = nullptr);

// Shuts a socket down so that the thread blocked on it wakes and ends its conversation;
// nothing for none or one already closed.
void ShutDownSocket(const TSocketRef& socket);
