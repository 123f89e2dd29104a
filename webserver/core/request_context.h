#pragma once

#include <QString>
#include <memory>

#include "webserver/core/http_sessions.h"

class TVardelDatabase;
class TDatabasePool;
class TServerProperties;
class TStatusSink;
struct TLoginGuards;
struct MESSENGERAPIHANDLE;

// The state of one request: the credentials it carries, the rights on the requested
// location, and what it borrowed (a pooled connection, its session).
class TIdVardelContext {
public:
    QString LogLine;
    bool IsAdministrator = false;
    bool CanConfigure = false;
    bool CanOperate = false;
    bool CanView = false;
    bool NoLoginPage = false;  // the document name contains "_fb."
    int PendingAlarmNumber = 0;

    MESSENGERAPIHANDLE* Messenger = nullptr;
    TStatusSink* StatusMemo = nullptr;  // null: no status lines
    TDatabasePool* Pool = nullptr;
    TServerProperties* Properties = nullptr;
    TSessionManager* Sessions = nullptr;
    TLoginGuards* LoginGuards = nullptr;  // null: logins are not throttled
    std::unique_ptr<TVardelSessionSave> SessionSave;
    // Set when the session got a new id during this request: the reply carries its cookie.
    bool SessionRenewed = false;

    int PoolSlot = 0;  // 0: none borrowed
    TVardelDatabase* Database = nullptr;

    // The client's address as the server saw it, and the socket of its connection (-1
    // when there is none).
    QString ClientAddress;
    int ClientSocket = -1;

    int RootLocationId = 0;
    QString ProfileFolder;
    QString Realm;

    QString UserName;
    QString DigestRealm;
    QString DigestUri;
    // The "password" parameter, the Basic password, or the Digest "response".
    QString Password;
    QString DigestNonce;
    // The credentials came from a Digest header: Password holds a response, never a
    // password, and is only ever compared as one.
    bool DigestCredentials = false;
};
