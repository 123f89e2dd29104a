#pragma once

#include <httplib.h>
#include <QString>
#include <functional>
#include <optional>

class TADOQuery;
class TIdVardelContext;
class TVardelDatabase;
struct TTagRecord;

// What the pages that change data share: where a request may come from, how its
// parameters are read, the right on a tag's location, and the page that says whether
// the change was stored.

// A request that changes data must come from this server's own pages: its Origin, or
// without one its Referer, names this server (scheme, host and port of the request).
// A browser sends the session cookie with requests that other sites' pages make, so
// neither the cookie nor the method tells this.
bool IsFromOwnPages(const httplib::Request& request);
// A change of data: a POST from this server's own pages (above) carrying the session's
// form token as its "token" field. A link, an image or a report's markup can make the
// browser send a GET with a same-server Referer, never the token.
bool IsOwnFormPost(const TIdVardelContext& context, const httplib::Request& request);

// A decimal number parameter with a point as separator; empty when missing, empty or
// not a finite number in full ("3,5" is no number).
std::optional<double> NumberParam(const httplib::Request& request, const char* name);

// The location of a tag; 0 when there is no such tag.
int TagLocation(TVardelDatabase* database, int tagId);
// Operate: administrator or location right 3 or 4. Configure: administrator or right 3.
bool CanOperateLocation(TIdVardelContext& context, int locationId);
bool CanConfigureLocation(TIdVardelContext& context, int locationId);

enum class TPostRight { Operate, Configure };

// Why a change was not made: the status and the text of the reply.
struct TPostRefusal {
    int Status;
    QString Text;
};

// The reply of a data-changing page, titled `title`: without a refusal, status 200 and a
// page that says `stored` (and, with `closeWindow`, reloads the page that opened it and
// closes itself); with one, its status and a page that says why nothing (or not
// everything) was stored.
void ReplyPostOutcome(httplib::Response& reply, const QString& title, const QString& stored, bool closeWindow,
                      const std::optional<TPostRefusal>& refusal);

// The refusal of a change of a tag: a request from elsewhere than this server's pages,
// a tag that does not exist, or a user without the right on its location; none when the
// change may go ahead.
std::optional<TPostRefusal> CheckTagPost(TIdVardelContext& context, const httplib::Request& request,
                                         int tagId, TPostRight right);

// The frame of the pages that edit a tag: `head`, then for the request's tag (read by
// `tagSql` with its parameter tagId) nothing when it does not exist, the script that
// closes the page without the right, or what `body` writes for its row and record;
// then `end`.
using TTagEditBody = std::function<QString(TADOQuery* row, const TTagRecord& tag, int location)>;
void ServeTagEditPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                      const QString& head, const QString& tagSql, TPostRight right, const QString& end,
                      const TTagEditBody& body);
