/*
 * Builds two KML documents for a map viewer: a small index whose network link points at
 * /locations.kml, and that document itself, with one placemark for each row of its location query
 * that the session may see. For a placemark, PlacemarkTags goes through the location's tags once
 * and yields three things: the table rows of the balloon, the camera values and the alarm mark
 * that picks the icon colour. Both documents are put together as a string and go into the reply
 * only when complete, so an exception on the way leads to an error reply and not to half a
 * document.
 */
#include "webserver/pages/kml_pages.h"

#include <QRegularExpression>
#include <stdexcept>

#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportengine/xml/xml_text.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/vardel_session.h"
#include "webserver/core/web_dates.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/tag_record.h"

namespace {

// Opens the kml element, which each document has to close itself at its end.
const char* const kKmlStart =
    "<?xml version=\"1.0\"?>\r\n<kml xmlns=\"http://earth.google.com/kml/2.1\">\r\n";

// What a tag tells the viewer's camera.
enum TCameraRole { crNone = -1, crLongitude, crLatitude, crRange, crTilt, crHeading, crCount };

// The tag type decides before the code: a tag of type 8 with the code GE_LATITUDE still gives the
// longitude. Codes are compared without regard to case. The location query in ServeLocationsKml
// repeats the longitude and latitude conditions in SQL, so the two must change together.
TCameraRole CameraRole(const TTagRecord& tag) {
    if (tag.TagType == 8)
        return crLongitude;
    if (tag.TagType == 7)
        return crLatitude;
    const QString code = tag.TagCode.toUpper();
    if (code == QLatin1String("GE_LONGITUDE"))
        return crLongitude;
    if (code == QLatin1String("GE_LATITUDE"))
        return crLatitude;
    if (code == QLatin1String("GE_RANGE"))
        return crRange;
    if (code == QLatin1String("GE_TILT"))
        return crTilt;
    if (code == QLatin1String("GE_HEADING"))
        return crHeading;
    return crNone;
}

// Writes six decimals, so 1000 becomes "1000.000000".
QString Lf(double value) {
    return QString::asprintf("%lf", value);
}

// "scheme://host" of the request as the viewer reached the server. A Host header that
// is not a plain host name or address with a port gives way to the address the request
// came in on, so that no header text reaches the document.
QString ServerBase(const httplib::Request& request) {
    // The first alternative takes names and IPv4 addresses, the second IPv6 addresses in brackets.
    // Both need at least one character, so a missing or empty Host header also falls back to the
    // local address.
    static const QRegularExpression plainHost(
        QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$|^\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$"));
    QString host = QString::fromStdString(request.get_header_value("Host"));
    if (!plainHost.match(host).hasMatch()) {
        const QString address = QString::fromStdString(request.local_addr);
        // An IPv6 address needs brackets to keep its colons apart from the port: "::1" with port
        // 8080 becomes "[::1]:8080".
        host =
            (address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address) +
            QLatin1Char(':') + QString::number(request.local_port);
    }
    return QLatin1String(request.ssl ? "https://" : "http://") + host;
}

QString SessionRealm(TIdVardelContext& context) {
    return context.SessionSave->With<QString>([](TVardelSession& s) { return s.Realm; }, QString());
}

// The balloon rows of one location's tags; sets the camera values and the alarm mark.
QString PlacemarkTags(TIdVardelContext& context, TVardelDatabase* database, int locationId,
                      double camera[crCount], bool& alarm) {
    TPageQuery tags(database, true);
    OpenLocationTags(tags.query, locationId, QStringLiteral("ordernr,tags.tagName"));
    TPageQuery newest(database, true);
    // The statement is set once here, and the same query object then serves every tag of the loop.
    newest.query->SetSQL(kNewestMeasurementSql);
    QString rows;
    TTagRecord tag;
    const TDateTime now = Now();
    for (; !tags.query->Eof(); tags.query->Next()) {
        // A tag refused here gives no row, no camera value and no alarm.
        if (LoadTagRecord(context, tags.query, tag, now) <= 0)
            continue;
        try {
            const TCameraRole role = CameraRole(tag);
            // The target stands in until a measurement replaces it below. With a target of 500, a
            // range tag without measurements gives 500, and one last measured at 750 gives 750.
            // When several tags share a role, the last one in tag order wins.
            if (role != crNone)
                camera[role] = tag.Target;
            const bool visible = CheckDisplayRight(context, locationId, tag.DisplayRight, kRecentValuesGroup);
            // A hidden tag with a camera role goes on, because the placemark needs its position;
            // it is dropped later, before its row is written.
            if (!visible && role == crNone)
                continue;
            TDateTime time = 0;
            double value = 0;
            const bool hasValue = ReadTagValue(newest.query, tag.TagId, time, value);
            // Limits are compared only when there is a value, while the time check is also told
            // when there is none and decides that case itself.
            const bool valueAlarm = hasValue && OutsideLimits(value, tag.LoLim, tag.HiLim);
            const bool timeAlarm = InTimeAlarm(hasValue, time, tag.TimeLim, now);
            if (role != crNone && hasValue)
                camera[role] = value;
            // The mark is only set, never cleared, so one tag in alarm is enough to colour the
            // icon of the whole location.
            if (valueAlarm || timeAlarm)
                alarm = true;
            if (!visible)
                continue;
            // The name turns red for either alarm, the value only for a limit alarm and the time
            // only for a time alarm, so the row shows which check failed. Passing both texts in a
            // single arg call keeps a "%2" inside a tag name from being taken for a placeholder.
            rows += QStringLiteral("<tr><td style=\"%1\"><b>%2</b></td>")
                        .arg(valueAlarm || timeAlarm ? QStringLiteral("color:red;") : QString(),
                             EscapeXmlText(tag.TagName));
            rows += QStringLiteral("<td align=\"right\" style=\"%1\"><b>%2</b></td>")
                        .arg(valueAlarm ? QStringLiteral("color:red;") : QStringLiteral("color:darkgreen;"),
                             hasValue ? EscapeXmlText(TagValueText(database, value, tag)) : QString());
            rows += QStringLiteral("<td><b>%1</b></td><td align=\"right\" style=\"%2\">%3</td></tr>\r\n")
                        .arg(EscapeXmlText(tag.Unit), timeAlarm ? QStringLiteral("color:red;") : QString(),
                             hasValue ? FormatWebDate(time, false) : QString());
        } catch (const std::exception& e) {
            // The change of type lets ServeLocationsKml report E013 for a failure inside this
            // block. It ends the whole document, not just this tag. LoadTagRecord runs outside the
            // block.
            throw ETagFailure(e.what());
        }
    }
    return rows;
}

}  // namespace

void ServeKmlIndex(TIdVardelContext&, const QString& realm, const httplib::Request& request,
                   httplib::Response& reply) {
    try {
        const QString kml = QLatin1String(kKmlStart) +
                            QStringLiteral("<NetworkLink id=\"INDEX\">\r\n<name>") + EscapeXmlText(realm) +
                            QStringLiteral("</name>\r\n<open>1</open>\r\n<Url><href>") +
                            EscapeXmlText(ServerBase(request)) +
                            QStringLiteral("/locations.kml</href></Url>\r\n</NetworkLink>\r\n</kml>\r\n");
        // set_header adds a header beside an existing one of the same name, so the old ones must
        // go first or the reply would carry both. Expires is removed and not set again.
        for (const char* name : {"Expires", "Cache-Control", "Content-Type"})
            reply.headers.erase(name);
        reply.set_header("Content-Type", "application/vnd.google-earth.kml+xml");
        reply.set_header("Cache-Control", kStaticCacheControl);
        reply.body = kml.toStdString();
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QStringLiteral("E012. ") + QString::fromLocal8Bit(e.what()));
    }
}

void ServeLocationsKml(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply) {
    try {
        TVardelDatabase* database = PageConnection(context);
        const QString base = ServerBase(request);
        QString kml = QLatin1String(kKmlStart) + QStringLiteral("<Document name=\"") +
                      EscapeXmlText(SessionRealm(context)) + QStringLiteral("\">\r\n");
        TPageQuery places(database, true);
        // TAGS is joined twice because a location needs both a latitude and a longitude tag to be
        // placed; one that lacks either does not appear at all.
        places.query->SetSQL(
            QStringLiteral("SELECT LOCATIONS.LOCNAME as PLACENAME, LOCATIONS.LOCDESCRIPTION as PLACEDESC, "
                           "LOCATIONS.LOCID as PLACEID\n"
                           "FROM LOCATIONS, TAGS LNG, TAGS LAT\n"
                           "WHERE LOCATIONS.LOCID=LAT.LOCID AND LAT.LOCID=LNG.LOCID\n"
                           "AND (UPPER(LAT.TAGCODE)='GE_LATITUDE' OR LAT.TAGTYPE=7) AND "
                           "(UPPER(LNG.TAGCODE)='GE_LONGITUDE' OR LNG.TAGTYPE=8)\n"
                           "ORDER BY LOCATIONS.LOCNAME"));
        places.query->Open();
        for (; !places.query->Eof(); places.query->Next()) {
            const int locationId = places.query->FieldByName(QStringLiteral("PLACEID"))->AsInteger();
            // Checked before any tag is read, so a location with this right leaves neither its
            // name nor its position in the document.
            if (context.SessionSave->LocationRight(locationId) == 2)
                continue;
            // The values stand in the order of TCameraRole, so the range starts at 1000 and the
            // others at 0. Both variables are set afresh for each location, so nothing carries
            // over from the one before.
            double camera[crCount] = {0, 0, 1000, 0, 0};
            bool alarm = false;
            // The CDATA section and the table opened here are closed after the link row below. XML
            // does not decode entities inside CDATA, so the escaped texts there are decoded when
            // the balloon is shown as HTML.
            kml += QStringLiteral("<Placemark><name>") +
                   EscapeXmlText(places.query->FieldByName(QStringLiteral("PLACENAME"))->AsString()) +
                   QStringLiteral("</name>\r\n<description>\r\n<![CDATA[<table width=\"320px\">\r\n");
            const QString description = places.query->FieldByName(QStringLiteral("PLACEDESC"))->AsString();
            if (!description.isEmpty()) {
                kml += QStringLiteral("<tr><td colspan=\"4\">") + EscapeXmlText(description) +
                       QStringLiteral("<br/></td></tr>");
            }
            // Must run before the style, LookAt and Point parts are written, since it fills the
            // camera values and the alarm mark they use.
            kml += PlacemarkTags(context, database, locationId, camera, alarm);
            kml += QStringLiteral(
                       "<tr><td colspan=\"4\"><br/><a href=\"%1/index.htm?locid=%2\">Show %3</a></td></tr>"
                       "</table>]]>\r\n</description>\r\n")
                       .arg(EscapeXmlText(base))
                       .arg(locationId)
                       .arg(EscapeXmlText(WebServerServiceDisplayName));
            // KML colours are alpha, blue, green, red.
            kml += QStringLiteral("<Style><IconStyle><color>%1</color></IconStyle></Style>\r\n")
                       .arg(alarm ? QStringLiteral("ff0000ff") : QStringLiteral("ff00c000"));
            kml += QStringLiteral(
                       "<LookAt>\r\n<longitude>%1</longitude>\r\n<latitude>%2</latitude>\r\n<range>%3</"
                       "range>\r\n"
                       "<tilt>%4</tilt>\r\n<heading>%5</heading>\r\n</LookAt>\r\n")
                       .arg(Lf(camera[crLongitude]), Lf(camera[crLatitude]), Lf(camera[crRange]),
                            Lf(camera[crTilt]), Lf(camera[crHeading]));
            // KML coordinates put the longitude first: longitude 5.5 and latitude 52 give
            // "5.500000,52.000000".
            kml += QStringLiteral("<Point><coordinates>%1,%2</coordinates></Point>\r\n</Placemark>\r\n")
                       .arg(Lf(camera[crLongitude]), Lf(camera[crLatitude]));
        }
        kml += QStringLiteral("</Document>\r\n</kml>\r\n");
        // Unlike the index, this document carries current measurements and alarm colours, so it
        // gets the no-cache form.
        SetNoCacheForm(reply, "text/xml");
        reply.body = kml.toStdString();
    } catch (const ETagFailure& e) {
        // Handlers are tried in order, so the one for tag failures has to stand before the general
        // one to keep its own code.
        ReplyError(reply, 500, QStringLiteral("E013. ") + QString::fromLocal8Bit(e.what()));
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QStringLiteral("E014. ") + QString::fromLocal8Bit(e.what()));
    }
}

// Fits ServeKmlIndex to the dispatcher's handler form, taking the realm from the session; the page
// values are not used.
void ServeKmlIndexPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                       const TPageValues&) {
    ServeKmlIndex(context, SessionRealm(context), request, reply);
}

void ServeLocationsKmlPage(TIdVardelContext& context, const httplib::Request& request,
                           httplib::Response& reply, const TPageValues&) {
    ServeLocationsKml(context, request, reply);
}
