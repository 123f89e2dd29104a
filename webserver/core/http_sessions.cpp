/*
 * Keeps the browser sessions in a map by cookie id and in two lists, anonymous and logged in, each
 * ordered by last use. A session is created, found again by its cookie on later requests, given a
 * new id through Renew, and at last discarded, timed out or pushed out. The map, the lists and the
 * last-use times are guarded by the manager's mutex. Ending takes two steps: the session leaves
 * map and list under that mutex, and its content is destroyed after the mutex is released. The
 * session's own mutex guards the content, which requests reach through TVardelSessionSave.
 */
#include "webserver/core/http_sessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "webserver/relay/collector_link.h"

namespace {

// 24 random bytes give 48 hex digits; byte 0xA7 becomes "a7". When the generator fails this
// throws, so no session ever gets a predictable id.
std::string RandomId() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random numbers for a session id");
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

}  // namespace

std::string THttpSession::Id() const {
    std::lock_guard<std::mutex> lock(idMutex_);
    return id_;
}

TSessionManager::TSessionManager(std::chrono::milliseconds idleTimeout, std::size_t maxSessions,
                                 std::size_t maxSessionsPerUser)
    : idleTimeout_(idleTimeout),
      maxSessions_(maxSessions < 1 ? 1 : maxSessions),
      maxSessionsPerUser_(maxSessionsPerUser < 1 ? 1 : maxSessionsPerUser) {}

TSessionManager::~TSessionManager() { EndAll(); }

std::string THttpSession::FormToken() const {
    std::lock_guard<std::mutex> lock(idMutex_);
    return formToken_;
}

// Walks the header pair by pair and compares only at the start of a name, so a longer name that
// merely ends in the cookie's name does not match. In "a=1; b=2" the names are tried at positions
// 0 and 5. The first match wins.
std::string TSessionManager::CookieValue(const std::string& cookieHeader) {
    const std::string key = std::string(kCookieName) + "=";
    std::size_t pos = 0;
    while (pos < cookieHeader.size()) {
        while (pos < cookieHeader.size() && (cookieHeader[pos] == ' ' || cookieHeader[pos] == ';')) ++pos;
        // After trailing separators the position may equal the header's length; find and compare
        // accept that, and the loop then ends.
        std::size_t end = cookieHeader.find(';', pos);
        if (end == std::string::npos) end = cookieHeader.size();
        if (cookieHeader.compare(pos, key.size(), key) == 0) {
            return cookieHeader.substr(pos + key.size(), end - pos - key.size());
        }
        pos = end;
    }
    return {};
}

std::string TSessionManager::CookieFor(const THttpSession& session, bool secure) {
    std::string cookie = std::string(kCookieName) + "=" + session.Id() + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure) cookie += "; Secure";
    return cookie;
}

// Without HttpOnly, unlike the session cookie: scripts of the page can read this token but not the
// session id.
std::string TSessionManager::FormTokenCookieFor(const THttpSession& session, bool secure) {
    std::string cookie = std::string(kFormTokenCookieName) + "=" + session.FormToken() + "; Path=/; SameSite=Strict";
    if (secure) cookie += "; Secure";
    return cookie;
}

void TSessionManager::End(THttpSession& session) {
    // The content goes under the session's lock, so a request still using it finishes
    // first; errors of the content's destructor must not stop the others.
    try {
        std::lock_guard<std::recursive_mutex> lock(session.Mutex);
        session.Content.reset();
    } catch (...) {
    }
}

void TSessionManager::EndUnlessBusy(THttpSession& session) {
    // Two logins of one user may each end the other's session while holding their own:
    // waiting for the other's lock here could deadlock. A session out of the map is
    // unreachable already; its content ends with the last request holding it.
    std::unique_lock<std::recursive_mutex> lock(session.Mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    try {
        session.Content.reset();
    } catch (...) {
    }
}

// Timeouts are checked here too, so an idle session is refused even if no sweep has run since it
// expired.
std::shared_ptr<THttpSession> TSessionManager::Find(const std::string& cookieHeader) {
    const std::string id = CookieValue(cookieHeader);
    if (id.empty()) return nullptr;
    // Keeps the session alive past its removal from the map, until its content has been ended
    // below.
    std::shared_ptr<THttpSession> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sessions_.find(id);
        if (it == sessions_.end()) return nullptr;
        const auto now = std::chrono::steady_clock::now();
        THttpSession& found = *it->second;
        if (now - found.lastUsed_ <= idleTimeout_) {
            found.lastUsed_ = now;
            auto& list = UseList(found);
            // Moving to the end goes together with the new last-use time: PurgeIdle stops at the
            // first session that is not idle and relies on this order. Splice relinks the node, so
            // the stored place stays valid.
            list.splice(list.end(), list, found.usePlace_);
            return it->second;
        }
        ended = it->second;
        Unlist(found);
        sessions_.erase(it);
    }
    // Outside the manager's mutex: End may wait for a running request, and every other lookup
    // would wait with it.
    End(*ended);
    return nullptr;
}

void TSessionManager::PurgeIdle(std::chrono::steady_clock::time_point now) {
    std::vector<std::shared_ptr<THttpSession>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each list runs from the least recently used: the idle ones are at its front.
        for (auto* list : {&anonymousUse_, &loggedInUse_}) {
            while (!list->empty() && now - list->front()->lastUsed_ > idleTimeout_) {
                // The id is read through the list's front, so the lookup comes before the pop.
                const auto it = sessions_.find(list->front()->id_);
                list->pop_front();
                if (it == sessions_.end()) continue;
                ended.push_back(it->second);
                sessions_.erase(it);
            }
        }
    }
    for (auto& session : ended) End(*session);
}

void TSessionManager::SetCollectorLinkLimits(std::chrono::milliseconds loginDeadline,
                                             std::chrono::milliseconds idleLimit) {
    std::lock_guard<std::mutex> lock(mutex_);
    linkLoginDeadline_ = loginDeadline;
    linkIdleLimit_ = idleLimit;
}

// Ends idle sessions, then closes expired collector links in the remaining ones. The links are
// checked on a copied list of pointers, which keeps the sessions alive while requests can use the
// map again.
void TSessionManager::Sweep() {
    const auto now = std::chrono::steady_clock::now();
    PurgeIdle(now);
    std::vector<std::shared_ptr<THttpSession>> live;
    std::chrono::milliseconds loginDeadline, idleLimit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loginDeadline = linkLoginDeadline_;
        idleLimit = linkIdleLimit_;
        for (const auto& entry : sessions_) {
            if (entry.second) live.push_back(entry.second);
        }
    }
    for (const auto& session : live) {
        // A session in use is left to its request; the next sweep sees it again.
        std::unique_lock<std::recursive_mutex> sessionLock(session->Mutex, std::try_to_lock);
        if (!sessionLock.owns_lock() || !session->Content || !session->Content->CollectorSocket) continue;
        if (session->Content->CollectorSocket->Expired(now, loginDeadline, idleLimit)) {
            session->Content->CloseCollectorSocket();
        }
    }
}

// Stops one below the cap, leaving a place for the session about to be added: with a cap of 100
// and 100 sessions, one goes and 99 stay. The oldest anonymous session goes first.
void TSessionManager::MakeRoom() {
    std::vector<std::shared_ptr<THttpSession>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (sessions_.size() >= maxSessions_ && (!anonymousUse_.empty() || !loggedInUse_.empty())) {
            // Never logged in first: a flood of strangers only ever pushes out strangers.
            auto& list = anonymousUse_.empty() ? loggedInUse_ : anonymousUse_;
            const auto it = sessions_.find(list.front()->id_);
            list.pop_front();
            if (it == sessions_.end()) continue;
            ended.push_back(it->second);
            sessions_.erase(it);
        }
    }
    for (auto& session : ended) End(*session);
}

// Idle sessions are cleared first, so that a live one is pushed out only when that was not enough.
// Both steps lock the mutex themselves and must run before it is taken here.
std::shared_ptr<THttpSession> TSessionManager::Create() {
    PurgeIdle(std::chrono::steady_clock::now());
    MakeRoom();
    std::lock_guard<std::mutex> lock(mutex_);
    std::string id = RandomId();
    while (sessions_.count(id)) id = RandomId();
    // The id and the form token are drawn separately, so knowing the readable token tells nothing
    // about the id.
    auto session = std::make_shared<THttpSession>(id, RandomId(), nextSerial_++);
    session->lastUsed_ = std::chrono::steady_clock::now();
    sessions_.emplace(id, session);
    ListLast(*session);
    return session;
}

// Gives the session a new id and form token while its content stays, so a cookie from before the
// login stops working. The caller must send both cookies again. With a user id above 0 it also
// enforces the cap per user.
void TSessionManager::Renew(const std::shared_ptr<THttpSession>& session, int userId) {
    std::vector<std::shared_ptr<THttpSession>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string id = RandomId();
        while (sessions_.count(id)) id = RandomId();
        // A session that ended meanwhile (pushed out, idle) stays ended.
        const auto present = sessions_.find(session->id_);
        // The pointer is compared as well, so that only an entry for this very session is removed.
        const bool listed = present != sessions_.end() && present->second == session;
        if (listed) {
            Unlist(*session);
            sessions_.erase(present);
        }
        {
            // The id is written under both mutexes, so a reader needs just one: Id() takes the
            // session's, the manager's methods hold their own.
            std::lock_guard<std::mutex> idLock(session->idMutex_);
            session->id_ = id;
            session->formToken_ = RandomId();
        }
        session->loggedInUser_ = userId;
        // An ended session still gets its new id and user but is not put back, so its new cookie
        // will find nothing.
        if (!listed) return;
        sessions_.emplace(id, session);
        ListLast(*session);
        if (userId > 0) {
            // Only sessions that had a login can be the user's, and the list runs from
            // the least recently used; the renewed session is the newest and stays.
            std::vector<THttpSession*> own;
            for (THttpSession* other : loggedInUse_) {
                if (other->loggedInUser_ == userId && other != session.get()) own.push_back(other);
            }
            // The +1 is the renewed session itself. With a cap of 3 and 3 others, 3 - 0 + 1 = 4
            // ends the oldest, then 3 - 1 + 1 = 3 stops. As the cap is at least 1, the loop stops
            // at the latest when no others are left.
            for (std::size_t i = 0; own.size() - i + 1 > maxSessionsPerUser_; ++i) {
                const auto it = sessions_.find(own[i]->id_);
                // The sessions were gathered in a separate vector because this changes the list
                // they were found in.
                Unlist(*own[i]);
                if (it == sessions_.end()) continue;
                ended.push_back(it->second);
                sessions_.erase(it);
            }
        }
    }
    for (auto& victim : ended) EndUnlessBusy(*victim);
}

void TSessionManager::Discard(const std::shared_ptr<THttpSession>& session) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sessions_.find(session->id_);
        // A session already out of the map is left alone, so a second call does nothing.
        if (it == sessions_.end() || it->second != session) return;
        Unlist(*session);
        sessions_.erase(it);
    }
    End(*session);
}

void TSessionManager::EndAll() {
    std::map<std::string, std::shared_ptr<THttpSession>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the map in one step; contents are then destroyed without the manager's
        // mutex, and a repeated call finds nothing to end.
        ended.swap(sessions_);
        anonymousUse_.clear();
        loggedInUse_.clear();
    }
    for (auto& entry : ended) End(*entry.second);
}

std::size_t TSessionManager::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.size();
}

// Makes the content on the session's first use and keeps what is there afterwards. If making it
// throws, the error is swallowed and Lock() returns null.
TVardelSessionSave::TVardelSessionSave(std::shared_ptr<THttpSession> session, const QString& realm)
    : session_(std::move(session)) {
    try {
        std::lock_guard<std::recursive_mutex> lock(session_->Mutex);
        if (!session_->Content) session_->Content = std::make_unique<TVardelSession>(realm);
    } catch (...) {
    }
}

// The pointer is good until the matching Unlock(), which is needed even when it is null, as the
// mutex is held either way. The mutex is recursive, so a thread may nest these pairs.
TVardelSession* TVardelSessionSave::Lock() {
    session_->Mutex.lock();
    return session_->Content.get();
}

void TVardelSessionSave::Unlock() { session_->Mutex.unlock(); }

void TVardelSessionSave::SetCollectorSocket(std::shared_ptr<TCollectorLink> link) {
    With<int>(
        [&link](TVardelSession& s) {
            // A different earlier link is closed before it is replaced, and passing null closes
            // the current one. Setting the same link again leaves it open.
            if (s.CollectorSocket && s.CollectorSocket != link) s.CloseCollectorSocket();
            s.CollectorSocket = std::move(link);
            return 0;
        },
        0);
}
std::shared_ptr<TCollectorLink> TVardelSessionSave::GetCollectorSocket() {
    // Returns a shared pointer, so the link object outlives its replacement in the session for as
    // long as the caller holds it.
    return With<std::shared_ptr<TCollectorLink>>([](TVardelSession& s) { return s.CollectorSocket; }, nullptr);
}
void TVardelSessionSave::SetTerminalLocation(int locationId) {
    With<int>([locationId](TVardelSession& s) { return s.TerminalLocationId = locationId; }, 0);
}
int TVardelSessionSave::GetTerminalLocation() {
    return With<int>([](TVardelSession& s) { return s.TerminalLocationId; }, 0);
}
void TVardelSessionSave::SetCollectorActivity(TDateTime time) {
    With<TDateTime>([time](TVardelSession& s) { return s.LastCollectorActivity = time; }, 0);
}
TDateTime TVardelSessionSave::GetCollectorActivity() {
    return With<TDateTime>([](TVardelSession& s) { return s.LastCollectorActivity; }, 0);
}
int TVardelSessionSave::LocationRight(int locationId) {
    return With<int>([locationId](TVardelSession& s) { return s.LocationRight(locationId); }, 0);
}
bool TVardelSessionSave::HasLocation(int locationId) {
    return With<bool>([locationId](TVardelSession& s) { return s.HasLocation(locationId); }, false);
}
QString TVardelSessionSave::LocationName(int locationId) {
    return With<QString>([locationId](TVardelSession& s) { return s.LocationName(locationId); }, QString());
}
QString TVardelSessionSave::LocationPath(int locationId) {
    return With<QString>([locationId](TVardelSession& s) { return s.LocationPath(locationId); }, QString());
}
