#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <vector>

#include "collector/core/station_link.h"

// One tunnel: a tunnel server waits on its connection for a logger that joins with the
// same serial number and session id.
struct TTunnelItem {
    TSocketRef TerminalSocket;  // the waiting tunnel server (command 17)
    TSocketRef LoggerSocket;    // the logger (command 18); none until it joins
    QString PairKey;            // serial number followed by the session id
};

// The TCP server's list of tunnels, shared by all connections. Items are matched by
// their pair key without regard to case; each operation takes the first match and runs
// under the list's lock. The other side's socket is only shut down, which wakes and
// ends the conversation that owns it.
class TTunnelList {
public:
    void AddTunnel(TSocketRef terminalSocket, const QString& serialNumber, const QString& sessionId);
    // True when a tunnel server waits with this pair and no logger has joined it yet.
    bool IsWaiting(const QString& serialNumber, const QString& sessionId) const;
    // The joined logger's socket; null while none has joined (or no such tunnel).
    TSocketRef FindTunnelLogger(const QString& serialNumber, const QString& sessionId) const;
    // Joins the first waiting tunnel of the pair and returns its server's socket;
    // null when none waits.
    TSocketRef JoinTunnel(TSocketRef loggerSocket, const QString& serialNumber, const QString& sessionId);
    // The tunnel server leaves: the logger's side is shut down and the item removed.
    void RemoveTunnelOfTerminal(const QString& serialNumber, const QString& sessionId);
    // The logger leaves: the tunnel server's side is shut down and the item removed.
    void RemoveTunnelOfLogger(const QString& serialNumber, const QString& sessionId);
    int Count() const;

private:
    std::vector<TTunnelItem>::iterator Find(const QString& key, bool waitingOnly);
    // Removes the item and shuts down the other side's socket.
    void Remove(const QString& key, bool shutDownLogger);

    mutable QMutex mutex_;
    std::vector<TTunnelItem> items_;
};
