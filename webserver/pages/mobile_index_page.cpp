/*
 * Answers a small page for phones that reloads itself: the location's name with a link to its
 * parent, links to its visible sub-locations, and a table of its tags with newest value, unit and
 * time. The session supplies the root and decides which sub-locations appear and whether tags are
 * shown; the rest is read from the database. The page grows in one string and enters the reply
 * only at the end, so an error answer carries no half-written table.
 */
#include "webserver/pages/mobile_index_page.h"

#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/escaping.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/web_dates.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/tag_record.h"

namespace {

// Pages below this refresh no faster: phones pay for every reload.
constexpr int kMinimumRefreshSeconds = 60;

}  // namespace

void ServeMobileIndexPage(TIdVardelContext& context, const httplib::Request&, httplib::Response& reply,
                          const TPageValues& values) {
    try {
        TVardelDatabase* database = PageConnection(context);
        TVardelSessionSave& save = *context.SessionSave;
        int locId = values.LocId;
        const int rootId = save.With<int>([](TVardelSession& s) { return s.RootLocationId; }, 2);
        // Location ids start at 1, so 0 or a negative id means that the page begins at the
        // session's root.
        if (locId < 1) locId = rootId;
        const QString name = save.LocationName(locId);
        // Both defaults stay in force when the location has no row: a reload every 60 seconds and
        // location 2 as the parent.
        int period = 60;
        int parent = 2;
        {
            TPageQuery q(database, true);
            q.query->SetSQL(QStringLiteral("SELECT REFRESHRATE, PARENTLOCID FROM locations WHERE LOCID=:locId"));
            SetQueryParam(q.query->Parameters, QStringLiteral("locId"), locId, false, 0);
            q.query->Open();
            if (!q.query->Eof()) {
                period = q.query->FieldByName(QStringLiteral("REFRESHRATE"))->AsInteger();
                parent = q.query->FieldByName(QStringLiteral("PARENTLOCID"))->AsInteger();
            }
        }
        // Stored values of 0 or 10 become 60, while 300 stays 300. The result is used in seconds
        // by the refresh tag, not in milliseconds as on the map page.
        if (period < kMinimumRefreshSeconds) period = kMinimumRefreshSeconds;
        QString page = QStringLiteral(
                           "<html>\r\n<head>\r\n<title>Index</title>\r\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=2.0, "
                           "minimum-scale=0.5, user-scalable=yes\" />\r\n<meta http-equiv=\"refresh\" content=\"") +
                       QString::number(period) +
                       QStringLiteral("\"><link rel=\"stylesheet\" type=\"text/css\" href=\"index_fb.css\"/>\r\n"
                                      "</head>\r\n<body>\r\n<table cellspacing=\"0px\" cellpadding=\"0px\" >\r\n");
        page += QStringLiteral("<tr><td colspan=\"4\" class=\"LOCATION\"><b>") + HtmlEscape(name) + QStringLiteral("</b>");
        // At the session's root there is no link upwards, so following links does not lead above
        // it.
        if (locId != rootId) {
            page += QStringLiteral(" (<a class=\"LOCATION\" href=\"index_fb.htm?locID=") + QString::number(parent) +
                    QStringLiteral("\">") + HtmlEscape(save.LocationName(parent)) + QStringLiteral("</a>)");
        }
        page += QStringLiteral("</td></tr>");
        bool written = false;
        {
            TPageQuery q(database, true);
            q.query->SetSQL(QStringLiteral("SELECT * FROM locations WHERE locations.parentLocID=:locId\nORDER BY locName"));
            SetQueryParam(q.query->Parameters, QStringLiteral("locId"), locId, false, 0);
            q.query->Open();
            for (; !q.query->Eof(); q.query->Next()) {
                const int child = q.query->FieldByName(QStringLiteral("LOCID"))->AsInteger();
                // Asks the session rather than checking a display right as the map does, so the
                // links follow the rights the session holds.
                if (!save.HasLocation(child)) continue;
                page += QStringLiteral("<tr><td colspan=\"4\" class=\"SUBLOCATION\"><a class=\"SUBLOCATION\" href=\"index_fb.htm?locID=") +
                        QString::number(child) + QStringLiteral("\">") +
                        HtmlEscape(q.query->FieldByName(QStringLiteral("LOCNAME"))->AsString()) + QStringLiteral("</a></td></tr>");
                // Set for sub-locations as well as for tags; the "No tags available!" line
                // therefore appears only when the page has neither.
                written = true;
            }
        }
        // Right 2 makes a location just the way to something below it, so its links are shown but
        // its tags are not.
        if (save.LocationRight(locId) != 2) {
            TPageQuery tags(database, true);
            OpenLocationTags(tags.query, locId, QStringLiteral("ordernr,tags.tagName"));
            // A second query, since the tag list stays open while each tag's newest value is read.
            TPageQuery newest(database, true);
            newest.query->SetSQL(kNewestMeasurementSql);
            TTagRecord record;
            const TDateTime now = Now();
            bool header = false;
            for (; !tags.query->Eof(); tags.query->Next()) {
                if (LoadTagRecord(context, tags.query, record, now) <= 0) continue;
                if (!CheckDisplayRight(context, locId, record.DisplayRight, kRecentValuesGroup)) continue;
                try {
                    // Written with the first tag that passes both checks, so a location without
                    // visible tags gets no empty table head.
                    if (!header) {
                        page += QStringLiteral("<tr><td class=\"HEADERTAG\">Tag</td><td class=\"HEADERVALUE\">Value</td>"
                                               "<td class=\"HEADERUNIT\">Unit</td><td class=\"HEADERTIME\">Time</td></tr>\r\n");
                        header = true;
                    }
                    // Cleared for every tag, so that one without a value does not carry over the
                    // previous tag's.
                    TDateTime time = 0;
                    double value = 0;
                    const bool hasValue = ReadTagValue(newest.query, record.TagId, time, value);
                    const bool valueAlarm = hasValue && OutsideLimits(value, record.LoLim, record.HiLim);
                    const bool timeAlarm = InTimeAlarm(hasValue, time, record.TimeLim, now);
                    // The name goes in with the last arg call, so a "%2" inside it stays plain
                    // text. Either alarm marks the name, while the value and time cells below each
                    // show only their own.
                    page += QStringLiteral("<tr><td class=\"%1\"><a href=\"trend_fb.jpg?locid=%2&tagid=%3&width=320&height=480\">%4</a></td>")
                                .arg(valueAlarm || timeAlarm ? QStringLiteral("TAG_ALARM") : QStringLiteral("TAG"))
                                .arg(locId)
                                .arg(record.TagId)
                                .arg(HtmlEscape(record.TagName));
                    page += (valueAlarm ? QStringLiteral("<td class=\"VALUE_ALARM\">") : QStringLiteral("<td class=\"VALUE\">")) +
                            (hasValue ? HtmlEscape(TagValueText(database, value, record)) : QStringLiteral("&nbsp;")) +
                            QStringLiteral("</td>");
                    page += QStringLiteral("<td class=\"UNIT\">") +
                            (record.Unit.isEmpty() ? QStringLiteral("&nbsp;") : HtmlEscape(record.Unit)) + QStringLiteral("</td>");
                    page += timeAlarm ? QStringLiteral("<td class=\"TIMESTAMP_ALARM\">") : QStringLiteral("<td class=\"TIMESTAMP\">");
                    if (!hasValue)
                        page += QStringLiteral("&nbsp;");
                    else if (now - 1 > time)
                        page += FormatWebDate(time, true);
                    else
                        page += FormatWebDate(time, false).mid(12);
                    page += QStringLiteral("</td></tr>\r\n");
                    written = true;
                } catch (const std::exception& e) {
                    // Rethrown under its own type so that the handlers below can tell a failing
                    // tag (E010) from any other failure (E011). One bad tag thus ends the whole
                    // page, whereas the map still sends what it had written.
                    throw ETagFailure(e.what());
                }
            }
        }
        if (!written) page += QStringLiteral("<tr><td class=\"NOTAGS\" colspan=\"4\">No tags available!</td></tr>");
        page += QStringLiteral("</table>\r\n</body>\r\n</html>");
        SetNoCacheForm(reply);
        reply.body = page.toStdString();
    } catch (const ETagFailure& e) {
        ReplyError(reply, 500, QStringLiteral("E010. ") + QString::fromLocal8Bit(e.what()));
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QStringLiteral("E011. ") + QString::fromLocal8Bit(e.what()));
    }
}
