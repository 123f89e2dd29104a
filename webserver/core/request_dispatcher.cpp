/*
 * Turns an HTTP request into a reply. DispatchRequest fills the context, chooses the logger
 * gateway, a page of the table or a static file, and at the end gives back the pooled connection
 * and the hold on the session. HandlePage takes a page through the login check, a turn in the
 * query gate where needed, the user's rights and the page's own gate before its handler runs.
 * SetPageHandler changes the table without a lock, so handlers must be in place before requests
 * arrive.
 */
#include "webserver/core/request_dispatcher.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "datastore/common/date_time.h"
#include "datastore/sql/stored_run_bounds.h"
#include "webserver/core/authentication.h"
#include "webserver/core/database_pool.h"
#include "webserver/core/http_text.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/web_dates.h"
#include "webserver/core/web_files.h"

namespace {

QString Message(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// The pages in the order they are tested; the first whose name begins the file name wins.
std::vector<TPageEntry> PageTable() {
    using G = TPageGate;
    // A name ending in a dot takes any extension. Order matters where one name begins another:
    // "report.xml" must stand before "report.", which would otherwise take its requests.
    const std::pair<const char*, G> table[] = {
        {"locations.htm", G::None},        {"map.htm", G::InLocations},
        {"map.jpg", G::InLocations},       {"recentvalues.htm", G::ViewRight},
        {"recentvalues.xml", G::ViewRight}, {"player.htm", G::ViewRight},
        {"player.jpg", G::ViewRight},      {"trend.htm", G::ViewRight},
        {"editsetpoints.htm", G::ViewRight}, {"postsetpoints.htm", G::ViewRight},
        {"postdeletetag.htm", G::ViewRight}, {"editvalue.htm", G::ViewRight},
        {"postvalue.htm", G::ViewRight},   {"postcomment.htm", G::ViewRight},
        {"postsetpoint.htm", G::ViewRight}, {"postalarmaction.htm", G::ViewRightAndMessenger},
        {"trend.jpg", G::ViewRight},       {"trend_fb.jpg", G::ViewRight},
        {"chartsmenu.htm", G::ViewRight},  {"reportsmenu.htm", G::ViewRight},
        {"report.xml", G::None},           {"digitalassetsmenu.", G::ViewRight},
        {"digitalasset.", G::None},        {"digitalcontent.", G::None},
        {"report.", G::None},              {"reportx.", G::None},
        {"chart.htm", G::ViewRight},       {"chart.jpg", G::ViewRight},
        {"history.htm", G::ViewRight},     {"history.txt", G::ViewRight},
        {"history.csv", G::ViewRight},     {"history.xls", G::ViewRight},
        {"locations.kml", G::None},        {"index.kml", G::None},
        {"terminal.xml", G::ViewRight},    {"index.htm", G::IndexPage},
        {"index_fb.htm", G::IndexPage},
    };
    std::vector<TPageEntry> pages;
    const char* const pictures[] = {"trend.jpg", "trend_fb.jpg", "report.xml",
                                    "report.",   "reportx.",     "chart.jpg"};
    for (const auto& [name, gate] : table) {
        // qstrcmp compares the texts, as equal literals need not share an address. The name is
        // copied in the capture because a lambda cannot portably capture a structured binding
        // before C++20.
        const bool heavy = std::find_if(std::begin(pictures), std::end(pictures),
                                        [name = name](const char* p) { return qstrcmp(p, name) == 0; }) !=
                           std::end(pictures);
        pages.push_back({QLatin1String(name), gate, nullptr, heavy});
    }
    return pages;
}

void ReplyEmpty(httplib::Response& reply) {
    reply.status = 200;
    reply.body.clear();
}

}  // namespace

bool IsLoggerRequest(const QString& userAgent, const QString& path) {
    const QString agent = userAgent.toLower();
    return agent.contains(QLatin1String("qorv/")) || agent.contains(QLatin1String("zelvo-040/")) ||
           agent.contains(QLatin1String("travik/")) || path.toLower().contains(QLatin1String("datacollector\\"));
}

bool IsLoggerRequest(const httplib::Request& request) {
    return IsLoggerRequest(FromStd(request.get_header_value("User-Agent")), SanitizePath(FromStd(request.path)));
}

QString ParamNoCase(const httplib::Request& request, const char* name) {
    if (request.has_param(name)) return FromStd(request.get_param_value(name));
    // The exact spelling wins; only without it does a request with LocID=7 answer for "locid". A
    // missing parameter gives a null string, which the number parsing reads as 0.
    for (const auto& [key, value] : request.params) {
        if (QString::fromStdString(key).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return FromStd(value);
    }
    return QString();
}

TPageValues ReadPageValues(const httplib::Request& request) {
    TPageValues values;
    try {
        // " 12 " gives 12, and "abc" or a missing value gives 0. If a later parse throws, the
        // values read so far stay and the rest keep their defaults.
        values.LocId = ParamNoCase(request, "locid").trimmed().toInt();
        values.LocCode = ParamNoCase(request, "loccode");
        values.Sop = ParseTimestampParam(ParamNoCase(request, "sop"));
        values.Eop = ParseTimestampParam(ParamNoCase(request, "eop"));
    } catch (...) {
    }
    return values;
}

TRequestDispatcher::TRequestDispatcher(TDatabasePool* pool, TServerProperties* properties,
                                       TSessionManager* sessions, TStatusSink* statusMemo,
                                       MESSENGERAPIHANDLE* messenger)
    : pool_(pool),
      properties_(properties),
      sessions_(sessions),
      statusMemo_(statusMemo),
      messenger_(messenger),
      pages_(PageTable()),
      storedQueryGate_(TDatabasePool::kStoredQueryRequestsPerUser, TDatabasePool::kStoredQueryRequests) {
    // The table must contain index.htm: FindPage's -1, cast to an unsigned index, would point far
    // outside pages_.
    pages_[static_cast<std::size_t>(FindPage(QStringLiteral("\\index.htm")))].Handler =
        [this](TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
               const TPageValues& values) { ServeIndexPage(context, request, reply, values); };
}

int TRequestDispatcher::FindPage(const QString& path) const {
    const QString lower = path.toLower();
    const int start = lower.lastIndexOf(QLatin1Char('\\')) + 1;
    // The name must sit right after the last backslash: in "\maps\trend.jpg" both start and the
    // match are 6. Only the beginning is compared, so "index.html" is served as index.htm. A name
    // not found gives -1, which start cannot be.
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (lower.indexOf(pages_[i].Name) == start) return static_cast<int>(i);
    }
    return -1;
}

bool TRequestDispatcher::SetPageHandler(const QString& name, TPageHandler handler) {
    for (TPageEntry& entry : pages_) {
        if (entry.Name == name.toLower()) {
            entry.Handler = std::move(handler);
            return true;
        }
    }
    return false;
}

void TRequestDispatcher::DispatchRequest(TIdVardelContext& context, const std::shared_ptr<THttpSession>& session,
                                         const httplib::Request& request, httplib::Response& reply) {
    context.PoolSlot = 0;
    context.Database = nullptr;
    context.Pool = pool_;
    context.StatusMemo = statusMemo_;
    context.Messenger = messenger_;
    context.Properties = properties_;
    context.Sessions = sessions_;
    context.LoginGuards = &loginGuards_;
    context.SessionSave = std::make_unique<TVardelSessionSave>(session, logonRealm_);
    context.ClientAddress = FromStd(request.remote_addr);
    // What a logger is sent, and the web root's files, keep their own types.
    bool ownTypes = false;
    try {
        ReadCredentials(context, request);
        QString path = SanitizePath(FromStd(request.path));
        const QString userAgent = FromStd(request.get_header_value("User-Agent")).toLower();
        if (path.size() <= 1) {
            path = userAgent.contains(QLatin1String("kh_lt/lt")) ? QStringLiteral("\\locations.kml")
                                                                  : QStringLiteral("\\index.htm");
        }
        if (properties_ && !properties_->ZeroRatingProxy.isEmpty() && request.has_header("Via") &&
            FromStd(request.get_header_value("Via")).toLower().contains(properties_->ZeroRatingProxy.toLower()) &&
            !path.toLower().contains(QLatin1String("_fb."))) {
            // This page is not in the table, so it is served as a static file, and its "_fb."
            // makes it a page without login. NoLoginPage is therefore worked out after this change
            // of path. Paths that already contain "_fb." are left alone.
            path = QStringLiteral("\\freebasics_fb.htm");
        }
        context.NoLoginPage = path.toLower().contains(QLatin1String("_fb."));

        if (IsLoggerRequest(userAgent, path)) {
            // Set before the gateway is called, so that an error reply to a logger also goes out
            // without the added charset.
            ownTypes = true;
            if (!gateway_) throw std::runtime_error("The logger gateway is not available");
            gateway_(context, request, reply, QString::fromStdString(request.method).toUpper() == "POST",
                     statusMemo_ != nullptr);
        } else {
            const int page = FindPage(path);
            if (page >= 0) {
                if (pages_[static_cast<std::size_t>(page)].Gate == TPageGate::IndexPage && request.method == "POST") {
                    // A POST to an index page logs out first and then continues like any page
                    // request, so the access check in HandlePage sees the session as LogOut left
                    // it.
                    LogOut(context, pages_[static_cast<std::size_t>(page)].Name);
                }
                HandlePage(context, page, request, reply);
            } else {
                ServeStaticFile(context, path, request, reply);
                // Without a content provider the reply is not the file itself but, for example,
                // what a failed access check wrote, and that text does get the charset.
                ownTypes = reply.content_provider_ != nullptr;
            }
        }
    } catch (const std::exception& e) {
        ReplyError(reply, 404, QStringLiteral("E004. ") + Message(e));
    } catch (...) {
        ReplyError(reply, 404, QStringLiteral("E004. Unknown error"));
    }
    if (!ownTypes) MarkUtf8Text(reply);
    // Exceptions from the routing end in the handlers above, so early returns and errors alike
    // come through here; otherwise a borrowed pool slot would stay taken.
    if (pool_) pool_->ReleaseDatabase(context);
    context.SessionSave.reset();
}

void TRequestDispatcher::HandlePage(TIdVardelContext& context, int page, const httplib::Request& request,
                                    httplib::Response& reply) {
    TPageValues values = ReadPageValues(request);
    // A stranger without credentials, or with credentials refused unchecked, gets the
    // challenge without a pooled connection.
    const bool stranger = (context.UserName.isEmpty() || LoginHeldBack(context)) &&
                          !context.SessionSave->With<bool>([](TVardelSession& s) { return s.UserId > 0; }, false);
    // A session already logged in is no stranger, even while its credentials are held back, so it
    // gets a connection. For a stranger Database is still null when CheckAccess runs.
    if (!stranger && (!pool_ || !pool_->AcquireDatabase(context))) {
        ReplyHeadline(reply, 503, QStringLiteral("E003. Server is to busy, please try again after a few seconds!"));
        reply.reason = "E003. Server is to busy, please try again after a few seconds!";
        return;
    }
    // On false the reply goes out as CheckAccess left it, so nothing after this may run or write
    // to it.
    if (!CheckAccess(context, request, reply, statusMemo_ != nullptr)) return;
    const TPageEntry* entry = &pages_[static_cast<std::size_t>(page)];
    // A picture or report waits for its turn in the gate without a pool slot, and its
    // stored queries stop when the client leaves.
    std::unique_ptr<TStoredQueryGate::TTicket> ticket;
    // These are declared outside the block below so that they last until the handler has returned.
    // They are destroyed in reverse order: the watch first, then the cancel scope, and the ticket
    // last.
    std::optional<TStoredRunCancelScope> cancelScope;
    std::optional<TClientLeaveWatch> leaveWatch;
    if (entry->StoredQueries) {
        const QString user = context.SessionSave->With<QString>(
            [](TVardelSession& s) { return s.UserId > 0 ? s.UserName : QString(); }, QString());
        // The wait in the gate must not hold a connection that other requests could use. The one
        // acquired afterwards may be another, so keep nothing taken from context.Database across
        // this point.
        pool_->ReleaseDatabase(context);
        // Requests without a login are counted by client address, the @ marking such a key apart
        // from a user name.
        ticket = storedQueryGate_.Enter(user.isEmpty() ? QLatin1Char('@') + context.ClientAddress : user,
                                        TStoredQueryGate::WaitLimit());
        if (!ticket || !pool_->AcquireDatabase(context)) {
            ReplyHeadline(reply, 503,
                          QStringLiteral("E003. Server is to busy, please try again after a few seconds!"));
            reply.reason = "E003. Server is to busy, please try again after a few seconds!";
            return;
        }
        auto cancel = std::make_shared<TStoredRunCancel>();
        cancelScope.emplace(cancel);
        leaveWatch.emplace(context.ClientSocket, cancel);
    }
    try {
        // Lock and Unlock are paired by hand, so the inner catch must unlock before it rethrows,
        // or the session would stay locked for its other requests. Unlock is due even when Lock
        // returned null.
        TVardelSession* session = context.SessionSave->Lock();
        try {
            if (!session) throw std::runtime_error("The session has ended");
            // TDateTime counts days, so 1.0 / 1440 is one minute: a link last active 90 seconds
            // ago is closed, one of 30 seconds ago stays.
            if (session->CollectorSocket && Now() - session->LastCollectorActivity > 1.0 / 1440) {
                session->CloseCollectorSocket();
            }
            // Loaded on the first page that finds the list empty, and ahead of the code lookup and
            // the rights check below.
            if (session->Locations.empty() && locationLoader_) locationLoader_(context, *session);
            // The code counts only when no usable id was given: with locid=5 and a loccode, 5
            // stands.
            if (values.LocId == 0 && !values.LocCode.isEmpty()) values.LocId = session->LocationIdByCode(values.LocCode);
            const bool administrator = session->UserRight == 1;
            context.IsAdministrator = administrator;
            context.CanConfigure = administrator;
            context.CanOperate = administrator;
            context.CanView = administrator;
            if (!administrator) {
                // The numbers are no scale: 4 gives operating and viewing, while 3 gives
                // configuring as well, so they must not be compared by size. Any other value
                // leaves all flags false. Right 1 here means viewing only, unlike UserRight 1
                // above, which is the administrator.
                switch (session->LocationRight(values.LocId)) {
                case 1: context.CanView = true; break;
                case 4: context.CanOperate = context.CanView = true; break;
                case 3: context.CanConfigure = context.CanOperate = context.CanView = true; break;
                default: break;
                }
                // Whatever page was asked for, an expired account gets the index page, whose
                // handler then sends accountexpired.htm. The entry changes before the gate test,
                // so the index page's gate applies and not that of the page asked for.
                if (session->AccountExpired) entry = &pages_[static_cast<std::size_t>(FindPage(QStringLiteral("\\index.htm")))];
            }
        } catch (...) {
            context.SessionSave->Unlock();
            throw;
        }
        // Unlocked before the handler runs, so a slow page does not hold up the session's other
        // requests; a handler has to lock again for what it reads from the session.
        context.SessionSave->Unlock();

        switch (entry->Gate) {
        case TPageGate::InLocations:
            if (!context.SessionSave->HasLocation(values.LocId)) return ReplyEmpty(reply);
            break;
        case TPageGate::ViewRightAndMessenger:
            if (!context.Messenger) return ReplyEmpty(reply);
            if (!context.CanView) return ReplyBlankPage(reply);
            break;
        case TPageGate::ViewRight:
            if (!context.CanView) return ReplyBlankPage(reply);
            break;
        default: break;
        }
        if (!entry->Handler) {
            ReplyError(reply, 404, QStringLiteral("E004. The page is not available"));
            return;
        }
        entry->Handler(context, request, reply, values);
    } catch (const std::exception& e) {
        // The -1 keeps the status the handler had set, so an error before any status was set goes
        // out as 200 with the E002 text.
        ReplyError(reply, -1, QStringLiteral("E002. ") + Message(e));
    } catch (...) {
        ReplyError(reply, -1, QStringLiteral("E002. Unknown error"));
    }
}

void TRequestDispatcher::ServeIndexPage(TIdVardelContext& context, const httplib::Request& request,
                                        httplib::Response& reply, const TPageValues& values) {
    // Stays true when the session has no content, so such a request gets accountexpired.htm.
    bool expired = true;
    TVardelSession* session = context.SessionSave->Lock();
    if (session) {
        session->StartLocationId = values.LocCode.isEmpty() ? 0 : session->LocationIdByCode(values.LocCode);
        bool isNumber = false;
        // Parsed again because values.LocId cannot tell a missing id from 0 and may already hold
        // the id found by code. A numeric locid beats the code, even 0; with locid=abc the code's
        // location stands.
        const int locId = ParamNoCase(request, "locid").trimmed().toInt(&isNumber);
        if (isNumber) session->StartLocationId = locId;
        expired = session->AccountExpired;
    }
    context.SessionSave->Unlock();
    ReplyWithFile(reply,
                  ResolveProfileFile(context, expired ? QStringLiteral("\\accountexpired.htm") : QStringLiteral("\\index.htm")),
                  QStringLiteral("text/html"), "no-cache");
}

void TRequestDispatcher::ServeStaticFile(TIdVardelContext& context, const QString& path,
                                         const httplib::Request& request, httplib::Response& reply) {
    // QFileInfo splits folders at slashes on every platform but at backslashes only on Windows.
    // Without the change "\a.b\readme" could give the suffix "b\readme" instead of none.
    const QString suffix = QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).suffix();
    const QString contentType =
        suffix.isEmpty() || !properties_ ? QString() : LookupContentType(properties_, QLatin1Char('.') + suffix.toLower());
    if (!context.NoLoginPage && !CheckAccess(context, request, reply, false)) return;
    // Read after CheckAccess, which may have changed the session, and before ResolveProfileFile,
    // which is handed the context.
    context.IsAdministrator = context.SessionSave->With<bool>([](TVardelSession& s) { return s.UserRight == 1; }, false);
    ReplyWithFile(reply, ResolveProfileFile(context, path), contentType, kStaticCacheControl);
}
