#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "datastore/common/date_time.h"
#include "datastore/common/location_right.h"

class TCollectorLink;

// What the web server knows of one browser session: the logged-in user, the location
// rights, and the session's link to the data collector. Read and written only under the
// HTTP session's lock (THttpSession::Mutex).
class TVardelSession {
public:
    explicit TVardelSession(const QString& realm) : Realm(realm) {}
    ~TVardelSession();
    TVardelSession(const TVardelSession&) = delete;
    TVardelSession& operator=(const TVardelSession&) = delete;

    int UserId = 0;  // 0: not logged in
    QString UserName;  // of the login, upper case; empty when not logged in
    int UserRight = 0;  // 1: administrator
    int RootLocationId = 2;
    int SelectedLocationId = 0;
    int StartLocationId = 0;
    bool AccountExpired = true;
    int SlotsHeld = 0;  // pooled connections the session's requests hold now (at most 4)
    QString Password;   // plain, for the Digest check
    QString Nonce;      // of the last challenge sent to this session; empty once answered
    std::chrono::steady_clock::time_point NonceIssued;
    QString LocationTreeText;
    std::vector<std::unique_ptr<TLocationRight>> Locations;
    QString Realm;
    QString ProfileFolder;  // "\profiles\<WEBPROFILE>" or empty
    std::shared_ptr<TCollectorLink> CollectorSocket;  // null when none
    int TerminalLocationId = 0;
    TDateTime LastCollectorActivity = 0;
    // The logger (module and serial number) whose upload the collector acknowledged on
    // this session under a logger's own login: the session may fetch and post the
    // gateway's files of this logger only. Empty when none.
    QString AcceptedLoggerModule;
    QString AcceptedLoggerSerialNumber;

    // 3 for an administrator; otherwise the stored right, where 5 (hidden) and a missing
    // entry both give 2 (none).
    int LocationRight(int locationId) const;
    // Role bits 1 view, 2 operate, 4 configure, 8 administrate.
    int RightsMask(int locationId) const;
    int LocationIdByCode(const QString& code) const;
    bool HasLocation(int locationId) const;
    QString LocationName(int locationId) const;
    // The names of the location's ancestors that the list holds, top first, joined by
    // backslashes ("Locations\Plant A"): the path a report shows beside the location,
    // as the desktop program's tree and the report scheduler give it.
    QString LocationPath(int locationId) const;

    void ClearLocations() { Locations.clear(); }
    // Shuts the collector link down (when open) and forgets it.
    void CloseCollectorSocket();

private:
    const TLocationRight* Find(int locationId) const;
};
