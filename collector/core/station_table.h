#pragma once

#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "collector/core/station_link.h"

struct TTcp2FtpEntry;

using TStationLinks = std::vector<std::unique_ptr<TStationLink>>;

// What a logger connection carries into and out of UpdateStationLink and the terminal
// link steps; the connection thread of the logger protocol keeps one.
struct TStationConnection {
    TSocketRef Socket;
    bool UsesAes = false;
    QString AesKey;
    // Handed over by UpdateStationLink:
    bool HasLimitChanges = false;
    QString PendingFile;
    int TransferAttempts = 0;
    QString TunnelRequest;
};

// States of a terminal that asks for a link to a logger.
enum class TTerminalLinkState {
    Busy,     // another terminal holds the logger
    Waiting,  // the terminal is registered and waits for the logger's call
    Linked,   // the logger is connected: talk to LoggerSocket
};

struct TTerminalWait {
    TTerminalLinkState State = TTerminalLinkState::Busy;
    TSocketRef LoggerSocket;
    QString LoggerKey;
    double DaysToCall = 1;  // NextCall - now; negative when the logger is overdue
};

// The collector's memory of who may call and who has called over TCP: one thread-safe
// list of entries, each operation under the one lock. Station entries are never removed
// while the collector runs, so a connection may keep an entry pointer after the
// operation returns; user entries are read and removed only under the lock.
class TStationTable {
public:
    TStationTable() = default;
    TStationTable(const TStationTable&) = delete;
    TStationTable& operator=(const TStationTable&) = delete;

    // Runs `work` with the table locked (for the store thread's reload of USERS logins
    // and limit changes, and the configuration-transfer scan).
    void WithLinks(const std::function<void(TStationLinks&)>& work);
    int Count() const;

    // After an upload: hands the connection the entry's pending work, records the call
    // and returns the socket of a waiting terminal (null when none). A serial
    // number not yet known gets a new station entry. `interval` 0 means "as long as
    // since the last call" when that was less than a day ago.
    TSocketRef UpdateStationLink(TStationConnection& connection, const QString& serialNumber,
                                 const QString& stationName, int intervalSeconds, const QString& user,
                                 const QString& password, int rootLocationId, TStationLink** entry,
                                 QString& terminalKey);

    // The first entry whose serial number or station name equals `text` (case ignored);
    // null when none or when it has not called for 31 days. `text` becomes its serial
    // number.
    TStationLink* FindStation(QString& text);

    void SetTunnelRequest(const QString& serialNumber, const QString& request);

    TTerminalWait TerminalWaitStep(const TStationConnection& connection, TStationLink* entry);
    // The terminal leaves: it lets go of the entry and the logger's side is shut down.
    void ReleaseTerminalSide(const TStationConnection& connection, TStationLink* entry);
    // The logger leaves: the waiting or linked terminal is shut down.
    void ReleaseLoggerSide(const TStationConnection& connection, TStationLink* entry);

    // A connection begins sending the entry's logger a file or its limit changes: the
    // entry is busy (the store thread and a second connection of the logger leave it
    // alone). False when another connection is transferring already. `limitChanges`,
    // when given, gets a copy of the entry's limit-change records.
    bool BeginTransfer(TStationLink* entry, std::vector<TSyncRecord>* limitChanges = nullptr);
    // The transfer has ended, however it went: the entry is no longer busy, `update`
    // runs on it under the lock, and when a terminal waits for the logger the logger's
    // side of the link becomes this connection (true then: the caller sends the logger
    // a carriage return).
    bool EndTransfer(const TStationConnection& connection, TStationLink* entry,
                     const std::function<void(TStationLink&)>& update);

    // The next serial number for a logger that asks for one: the INI key LastGeneratedSN
    // (default 9999999) plus 1, written back at once; read and written under this lock.
    int NextGeneratedSerialNumber();

    // Start-up: one forwarding user entry per TCP2FTP entry.
    void AddTcp2FtpEntries(const QList<TTcp2FtpEntry>& entries);
    // Start-up: one entry per line of the stations file; an entry without a user gets
    // `tcpUser` and `tcpPassword`. A missing file loads nothing. Returns the count.
    int LoadStationsFile(const QString& fileName, const QString& tcpUser, const QString& tcpPassword);
    // Shutdown: writes every entry that called within the last 31 days and is no TCP2FTP
    // entry, in table order, then empties the table. The new file is written under a
    // temporary name and renamed, so a failure keeps the previous file whole. False when
    // it could not be written (`error` says why).
    bool SaveStationsFile(const QString& fileName, QString* error = nullptr);

private:
    TStationLink* FindBySerialNumber(const QString& serialNumber) const;

    mutable QMutex mutex_;
    TStationLinks links_;
};

// Entries that have not called for this many days are forgotten.
inline constexpr double kStationExpiryDays = 31;
