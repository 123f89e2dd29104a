#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "webserver/core/vardel_session.h"

// One HTTP session: a browser known by its session cookie. Its content (the
// TVardelSession) is reached under its lock, which the holding thread may take again.
class THttpSession {
public:
    THttpSession(std::string id, std::string formToken, std::uint64_t serial)
        : Serial(serial), id_(std::move(id)), formToken_(std::move(formToken)) {}

    // The cookie value; secret, so it is never logged (Serial names the session in logs).
    std::string Id() const;
    // The secret the server's own pages send with every change of data: another site's
    // page can make the browser send the session cookie, but cannot read this.
    std::string FormToken() const;
    const std::uint64_t Serial;
    std::recursive_mutex Mutex;
    // Created by the first request of the session; null until then and after its end.
    std::unique_ptr<TVardelSession> Content;

private:
    friend class TSessionManager;
    mutable std::mutex idMutex_;
    std::string id_;
    std::string formToken_;
    std::chrono::steady_clock::time_point lastUsed_;
    int loggedInUser_ = 0;  // the user id of the last login on this session, under the manager's lock
    // Its place in the manager's list of use (of sessions with or without a login).
    std::list<THttpSession*>::iterator usePlace_;
};

// The sessions of the server, each known by a random id from a cryptographic source
// carried in an HttpOnly, SameSite=Strict cookie. A session ends after an hour without
// requests. The number of sessions is capped: when a new one would pass the cap, the
// session unused longest goes first, preferring those never logged in. Each user has a
// cap of their own too, so that one user's logins only ever push out that user's
// sessions. Sessions are kept in two lists by last use (never logged in, logged in), so
// that making one, finding one and ending the idle ones never walk every session: a
// stranger's request costs about what a static file costs.
class TSessionManager {
public:
    static constexpr const char* kCookieName = "QORVSID";
    // Readable by the server's own scripts, which post it back as the "token" field.
    static constexpr const char* kFormTokenCookieName = "QORVFORM";

    explicit TSessionManager(std::chrono::milliseconds idleTimeout = std::chrono::hours(1),
                             std::size_t maxSessions = 10000, std::size_t maxSessionsPerUser = 20);
    ~TSessionManager();

    // The live session of a cookie header, touched; null when there is none.
    std::shared_ptr<THttpSession> Find(const std::string& cookieHeader);
    // A new session with a fresh id.
    std::shared_ptr<THttpSession> Create();
    // Gives the session a fresh id and form token (a login must not keep an id known before it) and
    // records it as a login of `userId` (0: none); beyond the per-user cap, that user's
    // session unused longest ends.
    void Renew(const std::shared_ptr<THttpSession>& session, int userId = 0);
    // Ends the session at once (one made for a request that left nothing in it).
    void Discard(const std::shared_ptr<THttpSession>& session);
    // Ends every session (server stop).
    void EndAll();
    // Run every second or so: ends the sessions idle too long, and closes the collector
    // links that sent no login within `loginDeadline` or have been idle for `idleLimit`
    // (the data collector has few connections to give, and each is a descriptor here).
    void Sweep();
    void SetCollectorLinkLimits(std::chrono::milliseconds loginDeadline, std::chrono::milliseconds idleLimit);
    std::size_t Count() const;

    // The Set-Cookie value for the session.
    static std::string CookieFor(const THttpSession& session, bool secure);
    static std::string FormTokenCookieFor(const THttpSession& session, bool secure);
    // The session id in a Cookie header, empty when none.
    static std::string CookieValue(const std::string& cookieHeader);

private:
    static void End(THttpSession& session);
    // Ends the session unless a request holds it: then its content goes with the request.
    static void EndUnlessBusy(THttpSession& session);
    void PurgeIdle(std::chrono::steady_clock::time_point now);
    void MakeRoom();
    // Under mutex_: the list of use the session belongs in, and its moves between them.
    std::list<THttpSession*>& UseList(const THttpSession& session) {
        return session.loggedInUser_ > 0 ? loggedInUse_ : anonymousUse_;
    }
    void Unlist(THttpSession& session) { UseList(session).erase(session.usePlace_); }
    void ListLast(THttpSession& session) {
        auto& list = UseList(session);
        session.usePlace_ = list.insert(list.end(), &session);
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<THttpSession>> sessions_;
    std::list<THttpSession*> anonymousUse_;  // least recently used first
    std::list<THttpSession*> loggedInUse_;
    std::chrono::milliseconds idleTimeout_;
    std::size_t maxSessions_;
    std::size_t maxSessionsPerUser_;
    std::chrono::milliseconds linkLoginDeadline_{10000};
    std::chrono::milliseconds linkIdleLimit_{60000};
    std::uint64_t nextSerial_ = 1;
};

// The request's hold on its session's content (the HTTP session object and its
// TVardelSession, created when the session has none yet).
class TVardelSessionSave {
public:
    TVardelSessionSave(std::shared_ptr<THttpSession> session, const QString& realm);

    const std::shared_ptr<THttpSession>& HttpSession() const { return session_; }
    // The content with the session locked; Unlock releases it.
    TVardelSession* Lock();
    void Unlock();

    // One access each under the lock; 0, false or empty on any error.
    void SetCollectorSocket(std::shared_ptr<TCollectorLink> link);
    std::shared_ptr<TCollectorLink> GetCollectorSocket();
    void SetTerminalLocation(int locationId);
    int GetTerminalLocation();
    void SetCollectorActivity(TDateTime time);
    TDateTime GetCollectorActivity();
    int LocationRight(int locationId);
    bool HasLocation(int locationId);
    QString LocationName(int locationId);
    QString LocationPath(int locationId);

    // Runs `use` on the content under the lock.
    template <typename T>
    T With(const std::function<T(TVardelSession&)>& use, T fallback) {
        std::lock_guard<std::recursive_mutex> lock(session_->Mutex);
        if (!session_->Content) return fallback;
        return use(*session_->Content);
    }

private:
    std::shared_ptr<THttpSession> session_;
};
