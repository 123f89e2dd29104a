#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <vector>

// One host that a station's uploads are forwarded to (a REPORTHOSTS row).
struct TForwardHost {
    int HostType = 0;  // HOSTTYPE: 1, 4, 7 or 8
    QString HostName;  // HOSTNAME, the key (compared without case)
    QString Address;   // HOSTADR
    QString User;      // USERCODE
    QString Password;  // USERPSW as stored
};

// The forwarding hosts and the station map, under one lock. The store thread rebuilds
// both; the disk thread and the forwarder read them.
struct TForwardHosts {
    QMutex Lock;
    std::vector<std::unique_ptr<TForwardHost>> Hosts;
    // Serial number (upper-cased) → its host, one of Hosts.
    QHash<QString, TForwardHost*> ByStation;
    // Set once the store thread has read them: until then a station without a host
    // may only not be known yet.
    bool Loaded = false;
};
