/*
 * Writes the map of one location as absolutely positioned HTML and serves its background picture.
 * ServeMapPage reads the location's own row, opens the map's div and then lets one writer per kind
 * of item append to a shared TMapItems. Markup goes straight into the page, while script lines and
 * tag ids are kept aside for the script block at the end. The writers leave out what
 * CheckDisplayRight refuses, and most of them reuse one query object, so each closes it when done.
 * A failing tag box turns the reply into an error that still carries the page up to that point.
 */
#include "webserver/pages/map_page.h"

#include <QStringList>
#include <stdexcept>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/web_dates.h"
#include "webserver/core/web_files.h"
#include "webserver/pages/asset_pages.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/request_params.h"
#include "webserver/pages/tag_record.h"

namespace {

// Stored seconds as the page's milliseconds; below a second means a minute.
int RefreshMs(int seconds) {
    // Multiplied in 64 bits, so that a huge stored number is caught by the range test instead of
    // overflowing. More than a day also means a minute: 30 gives 30000, while 0 and 90000 both
    // give 60000.
    const long long ms = static_cast<long long>(seconds) * 1000;
    return ms < 1000 || ms > 86400000LL ? 60000 : static_cast<int>(ms);
}

// A whole-number column as text, for the multi-argument arg (values from outside, such
// as the request's parameters, may hold "%1" and must not be substituted again).
QString MapColumnText(TADOQuery* query, int column) { return QString::number(query->Fields(column)->AsInteger()); }

QString Px(const char* name, int value) { return QStringLiteral("%1:%2px;").arg(QLatin1String(name)).arg(value); }

// Collects one page's output across the writers. The chart and report lines cannot go into `page`
// at once, because the arrays they fill are declared only in the closing script.
struct TMapItems {
    QString page;
    QString chartLines;
    QString reportLines;
    QStringList tagIds;
    QString failure;     // of the tag box that failed
    QString failedPage;  // the page as written up to that failure
};

void WriteAssets(TIdVardelContext& context, TADOQuery* query, int locationId, const QString& parameters,
                 TMapItems& map) {
    // Position and display right come from the asset itself, the content type from the asset its
    // linkID names. An asset whose linkID matches no row is therefore left out.
    query->SetSQL(QStringLiteral(
        "SELECT da.assetID, da.jpgx, da.jpgy, da.width, da.height, da.displayright, lnk.contenttype FROM DIGITALASSETS "
        "da, DIGITALASSETS lnk WHERE lnk.assetID=da.linkID AND da.DISPLAYMODE IN(1,3) AND da.locID=:locID "
        "ORDER BY da.ORDERNR, da.JPGY, da.JPGX"));
    SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
    for (query->Open(); !query->Eof(); query->Next()) {
        // Columns are read by position, here and in the other writers, so a change to a SELECT
        // list has to be carried into these numbers: 5 is displayright, 6 is contenttype.
        if (!CheckDisplayRight(context, locationId, query->Fields(5)->AsInteger(), kPasserByGroup)) continue;
        const QString contentType = query->Fields(6)->AsString().toLower();
        const QString element = AssetElement(contentType, true);
        // The page name gets its extension from the lower-cased content type, and the item's own
        // id stands ahead of the parameters taken over from the request.
        const QString url = QStringLiteral("digitalcontent") + context.Database->MimeToExt.Values(contentType) +
                            QStringLiteral("?itemid=") + MapColumnText(query, 0) + QLatin1Char('&') + parameters;
        // All arguments go in with a single call, so percent signs in the URL are not filled
        // again. The element name is used twice, for the opening and the closing tag.
        map.page += QStringLiteral("<%1 frameborder=\"no\" src=\"%2\" style=\"position:absolute; left:%3px; top:%4px; "
                                   "width:%5px; height:%6px;\" allowtransparency=\"true\"></%1>\r\n")
                        .arg(element, HtmlEscape(url), MapColumnText(query, 1), MapColumnText(query, 2),
                             MapColumnText(query, 3), MapColumnText(query, 4));
    }
    query->Close();
}

void WriteCharts(TIdVardelContext& context, TADOQuery* query, int locationId, const QString& parameters,
                 TMapItems& map) {
    query->SetSQL(QStringLiteral("SELECT chartID, jpgx, jpgy, width, height, refreshrate, displayright FROM charts "
                                 "WHERE DISPLAYMODE=1 AND locID=:locID ORDER BY ORDERNR, JPGY, JPGX"));
    SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
    // Counts only the charts that are shown, because refused ones skip the increment. Array index
    // and element id thus stay in step: aCharts[0] belongs to CHART1, aCharts[1] to CHART2.
    int n = 0;
    for (query->Open(); !query->Eof(); query->Next()) {
        // Charts are checked against kMapGroup, assets and reports against kPasserByGroup; the
        // caller also leaves charts out altogether without CanView.
        if (!CheckDisplayRight(context, locationId, query->Fields(6)->AsInteger(), kMapGroup)) continue;
        // Escaped once for the attribute and the script string alike.
        const QString url = HtmlEscape(QStringLiteral("chart.jpg?itemid=%1&width=%2&height=%3&")
                                           .arg(MapColumnText(query, 0), MapColumnText(query, 3), MapColumnText(query, 4)) +
                                       parameters);
        map.chartLines += QStringLiteral("aCharts[%1]= new Array(%2,0,0,'%3');\r\n")
                              .arg(QString::number(n), QString::number(RefreshMs(query->Fields(5)->AsInteger())),
                                   JsEscape(url));
        map.page += QStringLiteral("<img id=\"CHART%1\" border=\"0px\" src=\"%2\" style=\"position:absolute; left:%3px; "
                                   "top:%4px;\"></img>\r\n")
                        .arg(QString::number(n + 1), url, MapColumnText(query, 1), MapColumnText(query, 2));
        ++n;
    }
    query->Close();
}

void WriteReports(TIdVardelContext& context, TADOQuery* query, int locationId, const QString& parameters,
                  TMapItems& map) {
    query->SetSQL(QStringLiteral("SELECT reportID, jpgx, jpgy, width, height, refreshrate, displayright FROM reports "
                                 "WHERE DISPLAYMODE=1 AND locID=:locID ORDER BY ORDERNR, JPGY, JPGX"));
    SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
    // Numbered like the charts: aInstruments[0] goes with the frame INS1, and a refused report
    // uses up no number.
    int m = 0;
    for (query->Open(); !query->Eof(); query->Next()) {
        if (!CheckDisplayRight(context, locationId, query->Fields(6)->AsInteger(), kPasserByGroup)) continue;
        map.reportLines +=
            QStringLiteral("aInstruments[%1]= new Array(%2,0,0);\r\n").arg(m).arg(RefreshMs(query->Fields(5)->AsInteger()));
        // Width and height size the frame itself, whereas a chart passes them in its URL and
        // leaves them out of the style.
        map.page += QStringLiteral("<iframe frameborder=\"no\" id=\"INS%1\" src=\"%2\" style=\"position:absolute; "
                                   "left:%3px; top:%4px; width:%5px; height:%6px;\" allowtransparency=\"true\"></iframe>\r\n")
                        .arg(QString::number(m + 1),
                             HtmlEscape(QStringLiteral("report.htm?itemid=") + MapColumnText(query, 0) + QLatin1Char('&') +
                                        parameters),
                             MapColumnText(query, 1), MapColumnText(query, 2), MapColumnText(query, 3), MapColumnText(query, 4));
        ++m;
    }
    query->Close();
}

// One box per visible tag with its newest value. A box that fails ends the boxes: the
// page goes on, but is answered as an error with what was written.
bool WriteTagBoxes(TIdVardelContext& context, int locationId, TMapItems& map) {
    TVardelDatabase* database = PageConnection(context);
    // Two queries are needed, as the tag list stays open while the newest value of each tag is
    // read. The SQL of the second is set once and used again for every tag.
    TPageQuery tags(database, true);
    OpenLocationTags(tags.query, locationId, QStringLiteral("orderNr, tags.tagName"));
    TPageQuery recent(database, true);
    recent.query->SetSQL(kRecentValueSql);
    // Taken once, so that all boxes judge their time alarms against the same moment.
    const TDateTime now = Now();
    TTagRecord tag;
    for (; !tags.query->Eof(); tags.query->Next()) {
        // A result of zero or less skips the tag. This call stands outside the try below, so an
        // exception here ends the whole page with E023 rather than just the boxes.
        if (LoadTagRecord(context, tags.query, tag, now) <= 0) continue;
        if (!CheckDisplayRight(context, locationId, tag.DisplayRight, kMapGroup)) continue;
        try {
            const QString id = QString::number(tag.TagId);
            // Only tags that get a box are listed; the ids end up in sTagIDs for the page's
            // script.
            map.tagIds << id;
            // Reset for each tag, so that nothing of the previous tag is left when this one has no
            // value.
            TDateTime time = 0;
            double value = 0;
            const bool hasValue = ReadTagValue(recent.query, tag.TagId, time, value);
            const bool timeAlarm = InTimeAlarm(hasValue, time, tag.TimeLim, now);
            // A tag without a value cannot break a limit. For type 6 the value first goes through
            // WrapAngleNear with the tag's MaxRange, for the comparison only; the text shown is
            // made from the value as read.
            const bool limitAlarm =
                hasValue && OutsideLimits(tag.TagType == 6 ? WrapAngleNear(value, tag.MaxRange) : value, tag.LoLim, tag.HiLim);
            const QString text = hasValue ? HtmlEscape(TagValueText(database, value, tag)) : QStringLiteral("&nbsp;");
            map.page += QStringLiteral("<table id=\"TAG%1\" class=\"TAG\" cellspacing=\"0px\" cellpadding=\"0px\" "
                                       "style=\"position:absolute; left:%2px; top:%3px;\">")
                            .arg(id)
                            .arg(tag.JpgX)
                            .arg(tag.JpgY);
            // The name is marked for a late value and also for pending limit changes; a broken
            // limit marks only the value cell further down.
            map.page += QStringLiteral("<tr><td id=\"TAGNAME%1\" colspan=\"2\" NOWRAP=\"yes\" ").arg(id) +
                        (tag.PendingLimitChanges || timeAlarm ? QStringLiteral("class=\"TAGNAME_ALARM\" ")
                                                              : QStringLiteral("class=\"TAGNAME\" "));
            if (context.CanConfigure) {
                map.page += QStringLiteral(" style=\"cursor:pointer;\" onclick=\"EditSetpoints(%1)\"").arg(id);
            }
            map.page += QLatin1Char('>') + HtmlEscape(tag.TagName) + QStringLiteral("</td></tr>");
            map.page += QStringLiteral("<tr><td id=\"TAGTIME%1\" colspan=\"2\" NOWRAP=\"yes\" ").arg(id) +
                        (timeAlarm ? QStringLiteral("class=\"TAGTIME_ALARM\" >") : QStringLiteral("class=\"TAGTIME\" >")) +
                        (hasValue ? FormatWebDate(time, false) : QStringLiteral("&nbsp;")) + QStringLiteral("</td></tr>");
            // A click opens the entry of a value only if the tag takes manual entries and the user
            // may operate; in all other cases it shows the trend.
            const QString click = tag.ManualEntry && context.CanOperate ? QStringLiteral("EditValue") : QStringLiteral("ShowTrend");
            const QString suffix = limitAlarm ? QStringLiteral("_ALARM") : QString();
            // Without a unit, or for type 5 with a name table, the value spans both columns.
            // Otherwise it shares the row with the unit cell, which is why the rows above use a
            // colspan of 2.
            if ((tag.NameTableId > 0 && tag.TagType == 5) || tag.Unit.isEmpty()) {
                map.page += QStringLiteral("<tr><td id=\"TAGVAL%1\" colspan=\"2\" class=\"VALUE%2\" onclick=\"%3(%1)\">%4</td>")
                                .arg(id, suffix, click, text);
            } else {
                map.page += QStringLiteral("<tr><td id=\"TAGVAL%1\" class=\"VALUE%2\" onclick=\"%3(%1)\">%4</td>"
                                           "<td id=\"TAGUNIT%1\" class=\"UNIT\">%5</td>")
                                .arg(id, suffix, click, text, HtmlEscape(tag.Unit));
            }
            map.page += QStringLiteral("</tr></table>\r\n");
        } catch (const std::exception& e) {
            map.failure = QString::fromLocal8Bit(e.what());
            // A copy is kept because the caller goes on appending sub-locations and script to
            // `page`. It may end in the middle of the failed box.
            map.failedPage = map.page;
            return false;
        }
    }
    return true;
}

void WriteSubLocations(TIdVardelContext& context, TADOQuery* query, int locationId, TMapItems& map) {
    query->SetSQL(QStringLiteral("SELECT locName, locId, displayright, mapx, mapy FROM locations WHERE parentlocID=:locID\n"
                                 "ORDER BY MAPY, MAPX"));
    SetQueryParam(query->Parameters, QStringLiteral("locID"), locationId, false, 0);
    for (query->Open(); !query->Eof(); query->Next()) {
        const int child = query->Fields(1)->AsInteger();
        // The right is checked for the child, not for the location whose map this is, so a
        // sub-location can be missing although its parent's map is open to the user.
        if (!CheckDisplayRight(context, child, query->Fields(2)->AsInteger(), kMapGroup)) continue;
        // Stored positions may have fractions and are cut to whole pixels: 120.7 becomes 120.
        map.page += QStringLiteral("<table class=\"LOC\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"position:absolute; "
                                   "left:%1px; top:%2px;\"><tr>")
                        .arg(static_cast<int>(query->Fields(3)->AsFloat()))
                        .arg(static_cast<int>(query->Fields(4)->AsFloat())) +
                    QStringLiteral("<td class=\"LOCNAME\" onclick=\"ShowLocation(%1)\">").arg(child) +
                    HtmlEscape(query->Fields(0)->AsString()) + QStringLiteral("</td></tr></table>\r\n");
    }
    query->Close();
}

}  // namespace

void ServeMapPage(TIdVardelContext& context, int locationId, const httplib::Request& request,
                  httplib::Response& reply) {
    TMapItems map;
    map.page = QStringLiteral(
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>LOCATION MAP</title>\r\n"
        "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=EmulateIE9\"/>\r\n"
        "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
        "<script src=\"map.js\" type=\"text/javascript\"></script>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"map.css\">\r\n</head>\r\n<body action=\"\">\r\n");
    try {
        // Passed on in the URLs of assets, charts and reports, so that the requests they cause
        // carry the same parameters as the map.
        const QString parameters = RawParameterText(request);
        TPageQuery items(PageConnection(context), true);
        // These values hold when the location has no row: 800 by 600 pixels, white (16777215 is
        // FFFFFF in hex) and a refresh of 0, which RefreshMs turns into a minute.
        int width = 800, height = 600, refresh = 0;
        unsigned colour = 16777215;
        QString picture;
        items.query->SetSQL(QStringLiteral("SELECT MAPRIGHT, MAPBOTTOM, MAPCOLOR, JPGX, JPGY, JPGWIDTH, JPGHEIGHT, "
                                           "REFRESHRATE, JPGFILE FROM locations WHERE LOCID=:locID"));
        SetQueryParam(items.query->Parameters, QStringLiteral("locID"), locationId, false, 0);
        items.query->Open();
        if (!items.query->Eof()) {
            const auto field = [&items](int i) { return items.query->Fields(i)->AsInteger(); };
            width = field(0);
            height = field(1);
            colour = static_cast<unsigned>(field(2));
            refresh = field(7);
            // Without a stored picture no image element is written, so the map shows just its
            // background colour; the default picture appears only when map.jpg itself is
            // requested.
            if (!items.query->Fields(8)->AsBytes().isEmpty()) {
                picture = QStringLiteral("\r\n<img id=\"MAPIMG\" class=\"MAP\" style=\"position:absolute; %1 %2 %3 %4\" "
                                         "src=\"map.jpg?locid=%5\"/>\r\n")
                              .arg(Px("left", field(3)), Px("top", field(4)), Px("width", field(5)), Px("height", field(6)))
                              .arg(locationId);
            }
        }
        items.query->Close();
        // The stored colour has red in its lowest byte, so the bytes are written from low to high:
        // 255 becomes #FF0000 and 16711680 becomes #0000FF.
        map.page += QString::asprintf("<div id=\"MAPDIV\" class=\"MAP\" style=\"position:absolute; left:0px; top:0px; "
                                      "width:%dpx; height:%dpx; overflow-x:hidden; overflow-y:hidden; "
                                      "background-color:#%02X%02X%02X;\">",
                                      width, height, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF) +
                    picture;
        // The order matters on screen: where items overlap, later ones lie above earlier ones
        // unless the style sheet sets another stacking.
        WriteAssets(context, items.query, locationId, parameters, map);
        if (context.CanView) WriteCharts(context, items.query, locationId, parameters, map);
        WriteReports(context, items.query, locationId, parameters, map);
        // Without CanView the boxes are not tried at all, which counts as success, so the page is
        // answered normally.
        const bool boxesWritten = !context.CanView || WriteTagBoxes(context, locationId, map);
        WriteSubLocations(context, items.query, locationId, map);
        // The chart and report lines are joined on after the arg calls, so percent signs in their
        // URLs stay untouched. They must follow the declaration of their array, or the script
        // would fail on the first line.
        map.page += QStringLiteral("\r\n</div>\r\n<script>\r\nvar iLocID=%1;\r\nvar sTagIDs=\"%2\";\r\n")
                        .arg(locationId)
                        .arg(map.tagIds.join(QLatin1Char(','))) +
                    QStringLiteral("var aCharts = new Array();\r\n") + map.chartLines +
                    QStringLiteral("var aInstruments = new Array();\r\n") + map.reportLines +
                    QStringLiteral("var iTagRefreshRate=%1;\r\n").arg(RefreshMs(refresh)) +
                    QStringLiteral("var oDate = new Date();\r\nvar iNextTagRefresh = oDate.getTime()+iTagRefreshRate;\r\n"
                                   "AdjustMapPosition();\r\nsetInterval(\"RefreshTimer();\",100);\r\n"
                                   "</script>\r\n</body>\r\n</html>");
        // The body is assigned after ReplyError, so the partial page takes the place of any body
        // that call has set. The sub-locations and the script are missing from it.
        if (!boxesWritten) {
            ReplyError(reply, 500, QStringLiteral("E022. ") + map.failure);
            reply.body = map.failedPage.toStdString();
            return;
        }
        SetNoCacheForm(reply, "text/html");
        reply.body = map.page.toStdString();
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QStringLiteral("E023. ") + QString::fromLocal8Bit(e.what()));
    }
}

// Reads the picture completely before touching the reply. A database error is answered as E024,
// not with the default picture.
void ServeMapPicture(TIdVardelContext& context, int locationId, const httplib::Request&, httplib::Response& reply) {
    QByteArray picture;
    try {
        TPageQuery query(PageConnection(context), false);
        query.query->SetSQL(QStringLiteral("SELECT PARENTLOCID,JPGFILE FROM locations WHERE locID=:locID"));
        SetQueryParam(query.query->Parameters, QStringLiteral("locID"), locationId, false, 0);
        query.query->Open();
        if (!query.query->Eof()) picture = query.query->Fields(1)->AsBytes();
    } catch (const std::exception& e) {
        ReplyError(reply, -1, QStringLiteral("E024. ") + QString::fromLocal8Bit(e.what()));
        return;
    }
    // True both for a location without a row and for one whose picture column is empty.
    if (picture.isEmpty()) {
        ReplyWithFile(reply, ResolveProfileFile(context, QStringLiteral("\\defaultmap.jpg")), QStringLiteral("image/jpeg"),
                      "max-age=86400");
        return;
    }
    // The reply's headers can hold the same name several times and set_header adds to them, so
    // older entries have to go first or both would be sent.
    for (const char* name : {"Cache-Control", "Content-Type"}) reply.headers.erase(name);
    // Browsers may keep the picture for a day (86400 seconds), so a newly stored one can take that
    // long to show.
    reply.set_header("Cache-Control", "max-age=86400");
    reply.set_header("Content-Type", "image/jpeg");
    reply.body.assign(picture.constData(), static_cast<std::size_t>(picture.size()));
}
