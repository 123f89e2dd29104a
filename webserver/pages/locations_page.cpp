/*
 * Builds the navigation page while holding the session's lock: the rights are rebuilt first, then
 * come the tree rows, a script array of the session's locations and the script calls that restore
 * content and selection. The content comes from a cookie, the selection from the session's start
 * location or else from a cookie. The reply is filled only after the lock is released; a standard
 * exception is answered as error 500.
 */
#include "webserver/pages/locations_page.h"

#include <stdexcept>

#include "webserver/core/escaping.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/location_rights.h"

namespace {

// The value of a cookie of the request; `present` tells whether it was there.
QString CookieValue(const httplib::Request& request, const QString& name, bool& present) {
    // The first match wins and the name is compared with case. In "a=1; LOCID=105" the second
    // piece is " LOCID=105", which trims to the name LOCID and the value 105. Only the first
    // equals sign splits, so a value may contain more of them.
    present = false;
    const QStringList cookies = QString::fromStdString(request.get_header_value("Cookie")).split(QLatin1Char(';'));
    for (const QString& cookie : cookies) {
        const int equals = cookie.indexOf(QLatin1Char('='));
        if (equals > 0 && cookie.left(equals).trimmed() == name) {
            present = true;
            return cookie.mid(equals + 1).trimmed();
        }
    }
    return QString();
}

}  // namespace

void ServeLocationsPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                        const TPageValues&) {
    try {
        QString page;
        TVardelSession* session = context.SessionSave->Lock();
        try {
            if (!session) throw std::runtime_error("The session has ended");
            // Has to run before the text and the list are used below, so that both show the same
            // state of the tree.
            RebuildLocationRights(context);
            page = QStringLiteral(
                       "<html>\r\n<head>\r\n<title>LOCATIONS</title>\r\n"
                       "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
                       "<script src=\"locations.js\" type=\"text/javascript\"></script>\r\n"
                       "<link rel=\"stylesheet\" type=\"text/css\" href=\"locations.css\">\r\n"
                       "</head>\r\n<body>\r\n<table style=\"display:block\">\r\n") +
                   session->LocationTreeText;
            page += QStringLiteral("<script>\r\nvar iUserID=%1;\r\nvar aParentNodes = new Array();\r\n").arg(session->UserId);
            for (std::size_t i = 0; i < session->Locations.size(); ++i) {
                const TLocationRight& entry = *session->Locations[i];
                // The code is filled in last, so a "%1" inside it is not taken for a place to
                // fill.
                page += QStringLiteral("aParentNodes[%1] = new Array(%2,%3,'%4');\r\n")
                            .arg(i)
                            .arg(entry.LocId)
                            .arg(entry.ParentLocId)
                            .arg(JsEscape(entry.LocCode));
            }
            page += QStringLiteral("</script>\r\n");
            bool present = false;
            const QString content = CookieValue(request, QStringLiteral("CONTENTID"), present);
            // Going through toInt lets only a number into the script; other text becomes 0.
            if (present) page += QStringLiteral("<script>iCurrContent=%1;</script>\r\n").arg(content.toInt());
            // A start location overrides the cookie on every request. Without one, a cookie that
            // is missing or not a whole number leaves the session's selection as it was, possibly
            // the root chosen while the tree was built.
            if (session->StartLocationId != 0) {
                session->SelectedLocationId = session->StartLocationId;
            } else {
                bool numeric = false;
                const int selected = CookieValue(request, QStringLiteral("LOCID"), present).toInt(&numeric);
                if (present && numeric) session->SelectedLocationId = selected;
            }
            if (session->SelectedLocationId > 0) {
                page += QStringLiteral("<script>SelectNode(%1);</script>\r\n").arg(session->SelectedLocationId);
            }
            page += QStringLiteral("</body></html>");
        } catch (...) {
            // Releases the lock on every kind of exception before the outer handler writes the
            // error.
            context.SessionSave->Unlock();
            throw;
        }
        context.SessionSave->Unlock();
        SetNoCacheForm(reply);
        reply.body = page.toStdString();
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QStringLiteral("E005. ") + QString::fromLocal8Bit(e.what()));
    }
}
