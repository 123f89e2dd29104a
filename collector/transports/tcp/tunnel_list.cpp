/*
 * Pairs terminals with loggers through a key made of serial number and session id. AddTunnel
 * enters a terminal's socket, and JoinTunnel adds the logger's and returns the terminal's. When
 * either side leaves, the entry goes and the other side's socket is shut down. The callers of Find
 * hold mutex_, which guards the list and keeps the returned iterator valid.
 */
#include "collector/transports/tcp/tunnel_list.h"

#include <QMutexLocker>

std::vector<TTunnelItem>::iterator TTunnelList::Find(const QString& key, bool waitingOnly) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        // An entry waits as long as it has no logger socket. With `waitingOnly`, joined entries
        // are passed over, so a second terminal with the same key can still be found.
        if (it->PairKey.compare(key, Qt::CaseInsensitive) == 0 && (!waitingOnly || !it->LoggerSocket)) {
            return it;
        }
    }
    return items_.end();
}

void TTunnelList::AddTunnel(TSocketRef terminalSocket, const QString& serialNumber,
                            const QString& sessionId) {
    QMutexLocker lock(&mutex_);
    items_.push_back({std::move(terminalSocket), nullptr, serialNumber + sessionId});
}

bool TTunnelList::IsWaiting(const QString& serialNumber, const QString& sessionId) const {
    QMutexLocker lock(&mutex_);
    auto* self = const_cast<TTunnelList*>(this);
    return self->Find(serialNumber + sessionId, true) != self->items_.end();
}

// Null means either no such tunnel or no logger in it yet.
TSocketRef TTunnelList::FindTunnelLogger(const QString& serialNumber, const QString& sessionId) const {
    QMutexLocker lock(&mutex_);
    auto* self = const_cast<TTunnelList*>(this);
    const auto it = self->Find(serialNumber + sessionId, false);
    return it == self->items_.end() ? nullptr : it->LoggerSocket;
}

TSocketRef TTunnelList::JoinTunnel(TSocketRef loggerSocket, const QString& serialNumber,
                                   const QString& sessionId) {
    QMutexLocker lock(&mutex_);
    const auto it = Find(serialNumber + sessionId, true);
    if (it == items_.end()) {
        return nullptr;
    }
    it->LoggerSocket = std::move(loggerSocket);
    return it->TerminalSocket;
}

// `shutDownLogger` names the side that stays: true when the terminal leaves.
void TTunnelList::Remove(const QString& key, bool shutDownLogger) {
    QMutexLocker lock(&mutex_);
    const auto it = Find(key, false);
    if (it != items_.end()) {
        ShutDownSocket(shutDownLogger ? it->LoggerSocket : it->TerminalSocket);
        items_.erase(it);
    }
}

void TTunnelList::RemoveTunnelOfTerminal(const QString& serialNumber, const QString& sessionId) {
    Remove(serialNumber + sessionId, true);
}

void TTunnelList::RemoveTunnelOfLogger(const QString& serialNumber, const QString& sessionId) {
    Remove(serialNumber + sessionId, false);
}

int TTunnelList::Count() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(items_.size());
}
