#pragma once

#include <QString>
#include <functional>
#include <httplib.h>
#include <memory>
#include <vector>

#include "datastore/common/date_time.h"
#include "webserver/core/login_guards.h"
#include "webserver/core/stored_query_gate.h"

class TIdVardelContext;
class TVardelSession;
class TDatabasePool;
class TServerProperties;
class TSessionManager;
class TStatusSink;
class THttpSession;
struct MESSENGERAPIHANDLE;

// The values read for every page request before its handler runs.
struct TPageValues {
    int LocId = 0;
    QString LocCode;
    TDateTime Sop = 0;
    TDateTime Eop = 0;
};

// What a page needs beyond a logged-in session before its handler runs.
enum class TPageGate {
    None,
    ViewRight,              // CanView, else the blank page
    InLocations,            // locid among the session's locations, else an empty reply
    ViewRightAndMessenger,  // no messenger: an empty reply; then as ViewRight
    IndexPage,              // a POST logs the session out first
};

using TPageHandler =
    std::function<void(TIdVardelContext&, const httplib::Request&, httplib::Response&, const TPageValues&)>;

struct TPageEntry {
    QString Name;  // lower case; a name ending in "." matches every extension
    TPageGate Gate;
    TPageHandler Handler;  // null until the page is built into the server
    // A picture or report: runs stored queries, within the server's TStoredQueryGate.
    bool StoredQueries = false;
};

// Hands every request to its page, the logger gateway or the static files, after the
// login and the right on the requested location have been checked.
class TRequestDispatcher {
public:
    // Runs for requests of loggers (no login); `post` for POST, `hasStatusList` when a
    // status list exists.
    using TGatewayHandler = std::function<void(TIdVardelContext&, const httplib::Request&, httplib::Response&,
                                               bool post, bool hasStatusList)>;
    // Loads the session's location rights (run when its list is empty), under its lock.
    using TLocationLoader = std::function<void(TIdVardelContext&, TVardelSession&)>;

    TRequestDispatcher(TDatabasePool* pool, TServerProperties* properties, TSessionManager* sessions,
                       TStatusSink* statusMemo, MESSENGERAPIHANDLE* messenger);

    // The table of pages in the order of the tests; the first match wins.
    const std::vector<TPageEntry>& Pages() const { return pages_; }
    // Index of the page for a path ("\"-separated), -1 for a static file.
    int FindPage(const QString& path) const;
    // Binds a page of the table to its handler; false for a name the table lacks.
    bool SetPageHandler(const QString& name, TPageHandler handler);
    void SetLoggerGateway(TGatewayHandler handler) { gateway_ = std::move(handler); }
    void SetLocationLoader(TLocationLoader loader) { locationLoader_ = std::move(loader); }

    void DispatchRequest(TIdVardelContext& context, const std::shared_ptr<THttpSession>& session,
                         const httplib::Request& request, httplib::Response& reply);

    TSessionManager* Sessions() const { return sessions_; }
    // The Digest realm copied into each new session.
    void SetLogonRealm(const QString& realm) { logonRealm_ = realm; }
    void SetMessenger(MESSENGERAPIHANDLE* messenger) { messenger_ = messenger; }
    // The throttles of failed logins (web and gateway) and their log file.
    TLoginGuards& LoginGuards() { return loginGuards_; }
    // The bound on pictures and reports under way (see TStoredQueryGate).
    TStoredQueryGate& StoredQueryGate() { return storedQueryGate_; }

private:
    void HandlePage(TIdVardelContext& context, int page, const httplib::Request& request,
                    httplib::Response& reply);
    void ServeIndexPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                        const TPageValues& values);
    void ServeStaticFile(TIdVardelContext& context, const QString& path, const httplib::Request& request,
                         httplib::Response& reply);

    TDatabasePool* pool_;
    TServerProperties* properties_;
    TSessionManager* sessions_;
    TStatusSink* statusMemo_;
    MESSENGERAPIHANDLE* messenger_;
    std::vector<TPageEntry> pages_;
    TGatewayHandler gateway_;
    TLocationLoader locationLoader_;
    QString logonRealm_;
    TLoginGuards loginGuards_;
    TStoredQueryGate storedQueryGate_;
};

// A request of a logger that speaks HTTP (its User-Agent, or a path under
// "datacollector"), for the gateway; `path` is sanitized ("\"-separated).
bool IsLoggerRequest(const QString& userAgent, const QString& path);
bool IsLoggerRequest(const httplib::Request& request);
// Values of the requests: "locid", "loccode", "sop", "eop".
TPageValues ReadPageValues(const httplib::Request& request);
// A request parameter, its name compared without case; empty when absent.
QString ParamNoCase(const httplib::Request& request, const char* name);
