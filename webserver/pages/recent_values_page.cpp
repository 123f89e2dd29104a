/*
 * Serves the newest values of one location's tags in two forms, an HTML table and XML. Both
 * handlers open one query that joins tags with their values, walk its rows with a reader that
 * fills one reused record, and leave out repeated rows and tags the user may not see. What remains
 * is appended to a buffer that becomes the reply's body at the end. A failure while a tag is being
 * written is rethrown as ETagFailure, so that it gets its own code, and the reply is then status
 * 500 with the buffer as far as it came.
 */
#include "webserver/pages/recent_values_page.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/common/utilities.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/web_dates.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/tag_record.h"
#include "reportengine/xml/xml_text.h"

namespace {

// Where a value lies in its range, as a whole percentage from 0 to 100 for the width of the gauge
// bar. Halves round up: 7 in the range 0 to 8 is 87.5 percent and gives 88.
int Gauge(double value, double minimum, double maximum) {
    // Written as a negation so that a NaN bound ends here too, along with an empty or reversed
    // range; the division below never sees a zero width.
    if (!(maximum > minimum)) return 0;
    const double percent = std::floor((value - minimum) / (maximum - minimum) * 100.0 + 0.5);
    // A NaN value fails this comparison and gives 0. Together with the test for more than 100 this
    // keeps the cast to int within range, where a huge double would be undefined behaviour.
    if (!(percent > 0)) return 0;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

// The body is set after ReplyError, so the partial text replaces whatever body that call wrote.
// The reason therefore has to travel in what ReplyError sets besides the body.
void ReplyFailure(httplib::Response& reply, const QString& reason, const QString& builtSoFar) {
    ReplyError(reply, 500, reason);
    reply.body = builtSoFar.toStdString();
}

}  // namespace

void ServeRecentValuesPage(TIdVardelContext& context, const httplib::Request&, httplib::Response& reply,
                           const TPageValues& values) {
    const int locId = values.LocId;
    // Declared outside the try block, because the handlers at the end send what it holds when
    // something fails.
    QString page = QStringLiteral(
        "<html>\r\n<head>\r\n<title>RECENT VALUES</title>\r\n"
        "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
        "<script src=\"recentvalues.js\" type=\"text/javascript\"></script>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"recentvalues.css\">\r\n"
        "</head>\r\n<body>\r\n<table cellspacing=\"0px\" cellpadding=\"0px\" >\r\n");
    try {
        TVardelDatabase* database = PageConnection(context);
        int period = 0;
        // The refresh rate is a convenience: when it cannot be read, the error is dropped, period
        // stays 0 and the default further down applies. The values are shown all the same.
        try {
            TPageQuery rate(database, true);
            rate.query->SetSQL(QStringLiteral("SELECT REFRESHRATE FROM locations WHERE LOCID=:locId"));
            SetQueryParam(rate.query->Parameters, QStringLiteral("locId"), locId, false, 0);
            rate.query->Open();
            // The column is taken as seconds and kept in milliseconds, the unit of getTime() in
            // the script: 30 becomes 30000. Without a row the period stays 0.
            if (!rate.query->Eof()) period = rate.query->Fields(0)->AsInteger() * 1000;
        } catch (...) {
        }
        TPageQuery tags(database, true);
        // The loop recognises a repeated tag by comparing it with the row before, so it relies on
        // this order keeping the rows of one tag together.
        OpenLocationTagsWithRecentValues(tags.query, locId, QString(), QStringLiteral("ordernr, tags.tagName"));
        // Set before the test for an empty result, so the short reply below gets it as well as the
        // full table.
        SetNoCacheForm(reply);
        // A location without tags gets a bare page with no script, so nothing refreshes it. When
        // there are tags but the user may see none, the page still has its headings and script,
        // with an empty list of ids.
        if (tags.query->Eof()) {
            reply.body = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head>"
                         "<body></body></html>";
            return;
        }
        page += QStringLiteral(
            "<tr><td class=\"HEADERTAG\" id=\"labname\">Tag</td>"
            "<td class=\"HEADERGAUGE\" id=\"labgauge\">Value</td>"
            "<td class=\"HEADERTAG\" id=\"labvalue\">&nbsp;</td>"
            "<td class=\"HEADERTAG\" id=\"labunit\">Unit</td>"
            "<td class=\"HEADERTAG\" id=\"labts\">Timestamp</td>"
            "<td class=\"HEADERTAG\" id=\"labtarget\">Target</td>"
            "<td class=\"HEADERTAG\" id=\"lablolo\">Low-low</td>"
            "<td class=\"HEADERTAG\" id=\"lablo\">Low limit</td>"
            "<td class=\"HEADERTAG\" id=\"labhi\">High limit</td>"
            "<td class=\"HEADERTAG\"id=\"labhihi\">High-high</td>"
            "<td class=\"HEADERTREND\">&nbsp;</td></tr>\r\n");
        // Both helpers are made once from the open query and follow it as Next moves on, which is
        // why neither is given a row inside the loop.
        const TRecentValueColumns recent(tags.query);
        TTagRecordReader reader(tags.query);
        QStringList tagIds;
        TTagRecord record;
        int previousTagId = 0;
        // Read once, so that the time alarms of all rows are judged against the same moment
        // however long the loop takes.
        const TDateTime now = Now();
        for (; !tags.query->Eof(); tags.query->Next()) {
            // Of several rows for one tag the first wins: ids 5, 5, 8 give a row for 5 and one for
            // 8. A row for which Load returns zero or less is skipped as well.
            if (reader.Load(context, record, now) <= 0 || record.TagId == previousTagId) continue;
            // Remembered before the right is checked, so further rows of a hidden tag are dropped
            // here without asking for the right again.
            previousTagId = record.TagId;
            if (!CheckDisplayRight(context, locId, record.DisplayRight, kRecentValuesGroup)) continue;
            // The row is built apart and added to the page when complete, so a failure midway
            // leaves whole rows in the partial reply.
            QString row;
            try {
                const QString id = QString::number(record.TagId);
                tagIds << id;
                TDateTime time = 0;
                double value = 0;
                const bool hasValue = recent.Read(time, value);
                bool warning = false;
                bool error = false;
                int gauge = 0;
                // Asked even when there is no value; hasValue goes along so that the absence
                // itself can be judged.
                const bool timeAlarm = InTimeAlarm(hasValue, time, record.TimeLim, now);
                if (hasValue) {
                    // Type 6 holds an angle, which is wrapped before it is compared with the
                    // limits. The text and the gauge keep the value as read, and for the gauge
                    // this makes no difference because type 6 shows none.
                    const double compared = record.TagType == 6 ? WrapAngleNear(value, record.MaxRange) : value;
                    warning = OutsideLimits(compared, record.LoLim, record.HiLim);
                    // The outer limits decide no more than the gauge's class; the name and value
                    // cells follow the inner limits through warning.
                    error = OutsideLimits(compared, record.LoLoLim, record.HiHiLim);
                    gauge = Gauge(value, record.MinRange, record.MaxRange);
                }
                row += QStringLiteral("<tr><td id=\"TAG") + id + QStringLiteral("\" ") +
                       (warning || timeAlarm ? QStringLiteral("class=\"TAG_ALARM\"") : QStringLiteral("class=\"TAG\""));
                // The cell becomes clickable for users who may configure. The argument is a plain
                // number, so it needs no escaping inside the attribute.
                if (context.CanConfigure) {
                    row += QStringLiteral(" style=\"cursor:pointer;\" onclick=\"EditSetpoints(") + id + QStringLiteral(")\"");
                }
                row += QStringLiteral(">") + HtmlEscape(record.TagName) + QStringLiteral("</td><td class=\"GAUGE\">");
                // These types have no bar. The cell is still written, since leaving it out would
                // shift the rest of the row under the wrong headings.
                if (record.TagType == 3 || record.TagType == 5 || record.TagType >= 6) {
                    row += QStringLiteral("&nbsp;</td>");
                } else {
                    // The error class is tested first, so a value outside both pairs of limits
                    // shows as an error and not as a warning.
                    row += QStringLiteral("<div class=\"GAUGEBODY\"><div id=\"GAUGE") + id + QStringLiteral("\" ") +
                           (error     ? QStringLiteral("class=\"GAUGEERROR\" style=\"width:")
                            : warning ? QStringLiteral("class=\"GAUGEWARNING\" style=\"width:")
                                      : QStringLiteral("class=\"GAUGEOK\" style=\"width:")) +
                           QString::number(gauge) + QStringLiteral("%\"></div></div></td>");
                }
                // Cell ids are a fixed word followed by the tag's id, such as VALUE17. They stay
                // unique in the page because repeated tags were skipped above.
                row += QStringLiteral("<td id=\"VALUE") + id + QStringLiteral("\" ") +
                       (warning ? QStringLiteral("class=\"VALUE_ALARM\">") : QStringLiteral("class=\"VALUE\">")) +
                       (hasValue ? HtmlEscape(TagValueText(database, value, record)) : QStringLiteral("&nbsp;")) +
                       QStringLiteral("</td>");
                row += QStringLiteral("<td id=\"UNIT") + id + QStringLiteral("\" class=\"UNIT\">") +
                       (record.Unit.isEmpty() ? QStringLiteral("&nbsp;") : HtmlEscape(record.Unit)) + QStringLiteral("</td>");
                row += QStringLiteral("<td id=\"TIMESTAMP") + id + QStringLiteral("\" ") +
                       (timeAlarm ? QStringLiteral("class=\"TIMESTAMP_ALARM\">") : QStringLiteral("class=\"TIMESTAMP\">")) +
                       (hasValue ? FormatWebDate(time, false) : QStringLiteral("&nbsp;")) + QStringLiteral("</td>");
                // The order must match the headings: target, low-low, low, high, high-high. The
                // word serves both as the start of the cell's id and as its class.
                const std::pair<const char*, double> limits[] = {{"TARGET", record.Target},  {"LOLOLIM", record.LoLoLim},
                                                                 {"LOLIM", record.LoLim},    {"HILIM", record.HiLim},
                                                                 {"HIHILIM", record.HiHiLim}};
                // Entry i is the flag of limits[i], so the two arrays must be changed together.
                // With PendingLimitChanges at 0x18 the bits 0x08 and 0x10 are set, and the LOLOLIM
                // and LOLIM cells get their _ALARM class.
                const int bits[] = {0x02, 0x08, 0x10, 0x20, 0x40};
                for (int i = 0; i < 5; ++i) {
                    const QString name = QLatin1String(limits[i].first);
                    row += QStringLiteral("<td id=\"") + name + id + QStringLiteral("\" class=\"") + name +
                           ((record.PendingLimitChanges & bits[i]) ? QStringLiteral("_ALARM\">") : QStringLiteral("\">")) +
                           HtmlEscape(TagValueText(database, limits[i].second, record)) + QStringLiteral("</td>");
                }
                row += QStringLiteral("<td class=\"TREND\"><button onclick=\"ShowTrend(") + id +
                       QStringLiteral(")\"><img src=\"trend.gif\"></button></td></tr>\r\n");
            } catch (const std::exception& e) {
                // The new type tells the outer handlers that a single tag failed (E006) and not
                // the page as a whole (E007). Its handler must stay ahead of the general one.
                throw ETagFailure(e.what());
            }
            page += row;
        }
        // A period under one second, which includes a missing, zero or negative rate, becomes a
        // minute: 0 gives 60000, while a rate of 5 gives 5000.
        const int refresh = period < 1000 ? 60000 : period;
        // The ids are digits and commas, so inserting them cannot create a new place marker for
        // the arg call that follows. The timer ticks ten times a second, and iNextTagRefresh holds
        // the moment the next refresh is due.
        page += QStringLiteral("</table>\r\n<script>\r\nvar iLocID=%1;\r\nvar sTagIDs=\"%2\";\r\nvar iTagRefreshRate=%3;\r\n"
                               "var oDate = new Date();\r\nvar iNextTagRefresh = oDate.getTime()+iTagRefreshRate;\r\n"
                               "setInterval(\"RefreshTimer();\",100);\r\nLoadDictionary(TranslateTagHeaders);\r\n"
                               "</script>\r\n</body>\r\n</html>")
                    .arg(locId)
                    .arg(tagIds.join(QLatin1Char(',')))
                    .arg(refresh);
        reply.body = page.toStdString();
    } catch (const ETagFailure& e) {
        ReplyFailure(reply, QStringLiteral("E006. ") + QString::fromLocal8Bit(e.what()), page);
    } catch (const std::exception& e) {
        ReplyFailure(reply, QStringLiteral("E007. ") + QString::fromLocal8Bit(e.what()), page);
    }
}

namespace {

// As printf's "%lf" (six decimals, a point), without its format parsing and locale.
void AppendLf(QByteArray& out, double value) {
    // The largest double has 309 digits before the point; with the sign, the point and six
    // decimals that is 317 characters, so the conversion cannot run out of room.
    char text[400];  // room for the largest double in fixed notation
    // to_chars writes no terminating zero, so the length has to come from the returned pointer.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    out.append(text, written.ptr - text);
}

// One attribute: ` name="` + what `write` appends + `"`.
template <class Write>
void AppendAttribute(QByteArray& out, const char* name, Write&& write) {
    // The name is written as given. Callers put a space in front of it where the preceding text
    // does not already end in one, as in " value" after "target".
    out.append(name);
    out.append("=\"");
    // The callback gets no argument: it must append to this same buffer, between the quotes, and
    // escape its own text.
    write();
    out.append('"');
}

}  // namespace

void ServeRecentValuesXml(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                          const TPageValues& values) {
    const int locId = values.LocId;
    // Written as the UTF-8 of the reply at once (every text in it is escaped to ASCII).
    QByteArray xml("<?xml version=\"1.0\"?>\r\n<recentvalues>\r\n");
    // Room set aside to spare repeated growth; a longer reply still fits.
    xml.reserve(16 * 1024);
    try {
        TVardelDatabase* database = PageConnection(context);
        {
            TPageQuery location(database, true);
            location.query->SetSQL(QStringLiteral("SELECT loccode, locname FROM locations WHERE locID=:locId"));
            SetQueryParam(location.query->Parameters, QStringLiteral("locId"), locId, false, 0);
            location.query->Open();
            // An unknown location leaves out its element, and the reply goes on with the tags.
            if (!location.query->Eof()) {
                xml += "<location id=\"" + QByteArray::number(locId) + "\" code=\"";
                AppendEscapedXml(xml, location.query->FieldByName(QStringLiteral("loccode"))->AsString());
                xml += "\" name=\"";
                AppendEscapedXml(xml, location.query->FieldByName(QStringLiteral("locname"))->AsString());
                xml += "\"/>\r\n";
            }
        }
        xml += "<tags>\r\n";
        // Only integers reach the statement; anything else in the list is skipped.
        QStringList ids;
        // A missing parameter reads as empty text and splits into one empty element, which is no
        // number, so the list of ids stays empty.
        const QStringList elements = QString::fromStdString(request.get_param_value("tagids")).split(QLatin1Char(','));
        for (const QString& element : elements) {
            bool ok = false;
            const int id = element.trimmed().toInt(&ok);
            // The number is written out again and not copied from the request: " 12,x,+7" becomes
            // 12 and 7.
            if (ok) ids << QString::number(id);
        }
        TPageQuery tags(database, true);
        // Without a usable id there is no condition, and the reply covers all tags of the
        // location. The ids are joined into the text, which is possible because they were rebuilt
        // from integers.
        const QString andWhere =
            ids.isEmpty() ? QString() : QStringLiteral("\nAND tags.tagID IN(") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
        // Sorting by id puts the rows of one tag next to each other, as the comparison with
        // previousTagId needs.
        OpenLocationTagsWithRecentValues(tags.query, locId, andWhere, QStringLiteral("tags.tagID"));
        const TRecentValueColumns recent(tags.query);
        TTagRecordReader reader(tags.query);
        TTagRecord record;
        int previousTagId = 0;
        const TDateTime now = Now();
        QByteArray tag;
        for (; !tags.query->Eof(); tags.query->Next()) {
            if (reader.Load(context, record, now) <= 0 || record.TagId == previousTagId) continue;
            previousTagId = record.TagId;
            // Wider than the page: a tag is also given when the user may see it in the map group.
            if (!CheckDisplayRight(context, locId, record.DisplayRight, kRecentValuesGroup) &&
                !CheckDisplayRight(context, locId, record.DisplayRight, kMapGroup)) {
                continue;
            }
            // One buffer is reused for all tags and added to the reply when the element is
            // complete, so a failure never leaves half a tag in the partial text.
            tag.clear();
            try {
                TDateTime time = 0;
                double value = 0;
                const bool hasValue = recent.Read(time, value);
                // Attributes starting with an underscore carry the text meant for display, made
                // for this tag; those without carry the plain number with a decimal point.
                const auto shown = [&](double v) { AppendTagValueXml(tag, database, v, record); };
                tag += "<tag id=\"" + QByteArray::number(record.TagId) + "\" code=\"";
                AppendEscapedXml(tag, record.TagCode);
                tag += "\" name=\"";
                AppendEscapedXml(tag, record.TagName);
                tag += "\" unit=\"";
                AppendEscapedXml(tag, record.Unit);
                tag += "\" ";
                // Without a value the attribute is still written, but empty; the same goes for
                // _timestamp, value and _value.
                AppendAttribute(tag, "timestamp", [&] { if (hasValue) AppendXmlDate(tag, time); });
                AppendAttribute(tag, " _timestamp", [&] { if (hasValue) AppendWebDate(tag, time, false); });
                tag += InTimeAlarm(hasValue, time, record.TimeLim, now) ? " timealarm=\"1\"" : " timealarm=\"0\"";
                // The flags go out as one number, where the page tests them bit by bit for its
                // cells.
                tag += " modflags=\"" + QByteArray::number(record.PendingLimitChanges) + "\" ";
                AppendAttribute(tag, "target", [&] { AppendLf(tag, record.Target); });
                AppendAttribute(tag, " value", [&] {
                    // Wrapped as for the page's limit check, so the number can be compared with
                    // the limits beside it. The display text in _value keeps the value as read.
                    if (hasValue) AppendLf(tag, record.TagType == 6 ? WrapAngleNear(value, record.MaxRange) : value);
                });
                AppendAttribute(tag, " min", [&] { AppendLf(tag, record.MinRange); });
                AppendAttribute(tag, " lolo", [&] { AppendLf(tag, record.LoLoLim); });
                AppendAttribute(tag, " lo", [&] { AppendLf(tag, record.LoLim); });
                AppendAttribute(tag, " hi", [&] { AppendLf(tag, record.HiLim); });
                AppendAttribute(tag, " hihi", [&] { AppendLf(tag, record.HiHiLim); });
                AppendAttribute(tag, " max", [&] { AppendLf(tag, record.MaxRange); });
                AppendAttribute(tag, " _target", [&] { shown(record.Target); });
                AppendAttribute(tag, " _value", [&] { if (hasValue) shown(value); });
                AppendAttribute(tag, " _min", [&] { shown(record.MinRange); });
                AppendAttribute(tag, " _lolo", [&] { shown(record.LoLoLim); });
                AppendAttribute(tag, " _lo", [&] { shown(record.LoLim); });
                AppendAttribute(tag, " _hi", [&] { shown(record.HiLim); });
                AppendAttribute(tag, " _hihi", [&] { shown(record.HiHiLim); });
                AppendAttribute(tag, " _max", [&] { shown(record.MaxRange); });
                tag += " />";
            } catch (const std::exception& e) {
                throw ETagFailure(e.what());
            }
            xml += tag;
        }
        xml += "</tags>\r\n</recentvalues>";
        SetNoCacheForm(reply, "text/xml");
        reply.body.assign(xml.constData(), static_cast<size_t>(xml.size()));
    } catch (const ETagFailure& e) {
        // The buffer is ASCII, so reading it as Latin-1 keeps it unchanged. Its closing tags are
        // missing, since the failure came before they were added.
        ReplyFailure(reply, QStringLiteral("E008. ") + QString::fromLocal8Bit(e.what()), QString::fromLatin1(xml));
    } catch (const std::exception& e) {
        ReplyFailure(reply, QStringLiteral("E009. ") + QString::fromLocal8Bit(e.what()), QString::fromLatin1(xml));
    }
}
