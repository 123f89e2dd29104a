/*
 * Guards and frames the pages that change a tag. A form post counts as the server's own when its
 * Origin or Referer names this server and its token matches the session's; CheckTagPost then finds
 * the tag's location, tests the user's right there, and returns a refusal or nothing.
 * ReplyPostOutcome turns such a result into the answer page. ServeTagEditPage builds the page
 * around a form under the same location rights, leaving the form itself to the caller's body
 * function.
 */
#include "webserver/pages/post_frame.h"

#include <openssl/crypto.h>

#include <QUrl>
#include <cmath>

#include "datastore/common/number_input.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/escaping.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/request_params.h"
#include "webserver/pages/tag_record.h"

namespace {

int DefaultPort(const QString& scheme) {
    return scheme == QLatin1String("https") ? 443 : 80;
}

// Whether the address names the server the request reached: same scheme, host and port.
bool NamesThisServer(const QString& address, const httplib::Request& request) {
    const QUrl url(address);
    const QString scheme = QLatin1String(request.ssl ? "https" : "http");
    if (!url.isValid() || url.scheme().toLower() != scheme || url.host().isEmpty())
        return false;
    // The leading slashes make QUrl read the header as host and port instead of as a path.
    const QUrl host(QStringLiteral("//") + QString::fromStdString(request.get_header_value("Host")));
    if (!host.isValid() || host.host().isEmpty())
        return false;
    // A port left out counts as the scheme's default, so over https a Host with port 443 matches
    // an address without a port.
    return url.host().compare(host.host(), Qt::CaseInsensitive) == 0 &&
           url.port(DefaultPort(scheme)) == host.port(DefaultPort(scheme));
}

}  // namespace

bool IsFromOwnPages(const httplib::Request& request) {
    const QString origin = QString::fromStdString(request.get_header_value("Origin")).trimmed();
    // An Origin that is present decides alone, even if the Referer would match; the value "null"
    // has no scheme and is refused. With neither header the request is refused too.
    if (!origin.isEmpty())
        return NamesThisServer(origin, request);
    const QString referer = QString::fromStdString(request.get_header_value("Referer")).trimmed();
    return !referer.isEmpty() && NamesThisServer(referer, request);
}

bool IsOwnFormPost(const TIdVardelContext& context, const httplib::Request& request) {
    if (request.method != "POST" || !IsFromOwnPages(request) || !context.SessionSave)
        return false;
    const std::string expected = context.SessionSave->HttpSession()->FormToken();
    const std::string sent = ParamNoCase(request, "token").toStdString();
    // The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
    // buffers; its time does not depend on where they differ. An empty expected token matches
    // nothing, not even an empty one sent.
    return !expected.empty() && sent.size() == expected.size() &&
           CRYPTO_memcmp(sent.data(), expected.data(), expected.size()) == 0;
}

// The empty optional keeps text that is not a finite number apart from an entered 0.
std::optional<double> NumberParam(const httplib::Request& request, const char* name) {
    double value = 0;
    if (!ReadFiniteNumber(ParamNoCase(request, name), QLocale::c(), &value))  // a point only
        return std::nullopt;
    return value;
}

// Gives 0 for an id of 0 or less, without a query, and for a tag that is not found, so callers
// test for a location above 0.
int TagLocation(TVardelDatabase* database, int tagId) {
    if (tagId <= 0)
        return 0;
    TPageQuery query(database, true);
    query.query->SetSQL(QStringLiteral("SELECT LOCID FROM tags WHERE tagID=:tagId"));
    SetQueryParam(query.query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
    query.query->Open();
    return query.query->Eof() ? 0 : query.query->Fields(0)->AsInteger();
}

bool CanOperateLocation(TIdVardelContext& context, int locationId) {
    if (context.IsAdministrator)
        return true;
    const int right = context.SessionSave->LocationRight(locationId);
    // Right 4 operates only, while right 3 also passes CanConfigureLocation.
    return right == 3 || right == 4;
}

bool CanConfigureLocation(TIdVardelContext& context, int locationId) {
    return context.IsAdministrator || context.SessionSave->LocationRight(locationId) == 3;
}

void ReplyPostOutcome(httplib::Response& reply, const QString& title, const QString& stored, bool closeWindow,
                      const std::optional<TPostRefusal>& refusal) {
    SetNoCacheForm(reply);
    QString page = QStringLiteral("<html><title>") + title + QStringLiteral("</title><body>");
    if (refusal) {
        reply.status = refusal->Status;
        page += QStringLiteral("<p id=\"outcome\" class=\"ERROR\">") + HtmlEscape(refusal->Text) +
                QStringLiteral("</p>");
    } else {
        reply.status = 200;
        page += QStringLiteral("<p id=\"outcome\">") + HtmlEscape(stored) + QStringLiteral("</p>");
        // Closing belongs to the success branch alone, so a refusal stays on screen to be read.
        if (closeWindow)
            page += QStringLiteral("<script>window.opener.location.reload();window.close();</script>");
    }
    reply.body = (page + QStringLiteral("</body></html>")).toStdString();
}

std::optional<TPostRefusal> CheckTagPost(TIdVardelContext& context, const httplib::Request& request,
                                         int tagId, TPostRight right) {
    // Comes before any query, and also ensures that SessionSave is set for the right checks below.
    if (!IsOwnFormPost(context, request)) {
        return TPostRefusal{
            403, QStringLiteral("The request did not come from this server's pages: nothing was changed.")};
    }
    const int location = TagLocation(PageConnection(context), tagId);
    if (location <= 0)
        return TPostRefusal{404, QStringLiteral("There is no tag %1: nothing was changed.").arg(tagId)};
    if (right == TPostRight::Configure ? !CanConfigureLocation(context, location)
                                       : !CanOperateLocation(context, location)) {
        return TPostRefusal{403,
                            QStringLiteral("You do not have the right to change this at the tag's location: "
                                           "nothing was changed.")};
    }
    return std::nullopt;
}

// The statement in tagSql has to take :tagId and return LocID besides what LoadTagRecord reads.
// Without a positive tagid, a row or a loaded record, the page is just head and end.
void ServeTagEditPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                      const QString& head, const QString& tagSql, TPostRight right, const QString& end,
                      const TTagEditBody& body) {
    SetNoCacheForm(reply);
    QString page = head;
    try {
        const int tagId = IntParam(request, "tagid");
        if (tagId > 0) {
            TPageQuery row(PageConnection(context), true);
            row.query->SetSQL(tagSql);
            SetQueryParam(row.query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
            row.query->Open();
            if (!row.query->Eof()) {
                const int location = row.query->FieldByName(QStringLiteral("LocID"))->AsInteger();
                const bool allowed = right == TPostRight::Configure ? CanConfigureLocation(context, location)
                                                                    : CanOperateLocation(context, location);
                TTagRecord tag;
                if (!allowed) {
                    // The script runs while the page loads, so CloseWindow has to come from head.
                    page += QStringLiteral("<script>CloseWindow();</script>\r\n");
                } else if (LoadTagRecord(context, row.query, tag, Now()) > 0) {
                    page += body(row.query, tag, location);
                }
            }
        }
        // Assigned last, so a failure in body leaves no half-built page in the reply before the
        // error answer is written.
        reply.body = (page + end).toStdString();
    } catch (const std::exception& e) {
        ReplyError(reply, 500,
                   QStringLiteral("The page could not be built: ") + QString::fromLocal8Bit(e.what()));
    }
}
