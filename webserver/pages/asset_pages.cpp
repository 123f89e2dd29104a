/*
 * Builds an HTML drop-down of a location's assets, a wrapper page around one asset, and the reply
 * that delivers the asset's bytes. The wrapper points its element at the delivery address and
 * passes the request's own parameters on, so the browser fetches the bytes with a second request,
 * where the display right is checked again. In the queries da is the asset asked for, which
 * supplies location and right, and lnk is the row its linkID names, which supplies content type
 * and bytes. Each handler turns a std::exception into an error reply.
 */
#include "webserver/pages/asset_pages.h"

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/pages/content_type_extension.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/request_params.h"
#include "webserver/pages/tag_record.h"

namespace {

// Every stored asset is served in a sandbox (an origin of its own, no script) except
// the kinds a browser only shows: pictures, sound, film and PDF. A list of what may run
// script would miss a type (XSL, XHTML under another name, ...).
bool NeedsSandbox(const QString& contentType) {
    // Parameters and letter case are dropped before comparing, so "Image/PNG; name=x" is judged as
    // "image/png".
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    for (const char* shown : {"image/", "audio/", "video/"}) {
        // SVG is the one picture type that gets the sandbox, because an SVG document can carry
        // script.
        if (type.startsWith(QLatin1String(shown))) return type == QLatin1String("image/svg+xml");
    }
    // An empty or unknown type ends here and is sandboxed.
    return type != QLatin1String("application/pdf");
}

void ReplyAssetFailure(httplib::Response& reply, const std::exception& e) {
    ReplyError(reply, -1, QStringLiteral("E024. ") + QString::fromLocal8Bit(e.what()));
}

// Opens the asset with its link's content type (and more columns as asked).
void OpenAsset(TADOQuery* query, const QString& columns, int assetId) {
    // The columns go into the SQL as text, so they must stay fixed literals of the callers, and
    // the callers read them by position in that order. An asset whose linkID matches no row gives
    // an empty result, just like an unknown id.
    query->SetSQL(QStringLiteral("SELECT ") + columns +
                  QStringLiteral(" FROM DIGITALASSETS da, DIGITALASSETS lnk WHERE lnk.assetID=da.linkID AND "
                                 "da.ASSETID=:ASSETID"));
    SetQueryParam(query->Parameters, QStringLiteral("ASSETID"), assetId, false, 0);
    query->Open();
}

}  // namespace

// With pictures false, "image/png" falls through to "iframe"; with true it gives "img". Video and
// sound give "embed" either way.
QString AssetElement(const QString& contentType, bool pictures) {
    const QString lower = contentType.toLower();
    if (pictures && lower.contains(QLatin1String("image/"))) return QStringLiteral("img");
    if (lower.contains(QLatin1String("video/")) || lower.contains(QLatin1String("audio/"))) return QStringLiteral("embed");
    return QStringLiteral("iframe");
}

void ServeAssetsMenu(TIdVardelContext& context, int locationId, TDateTime periodStart, TDateTime periodEnd,
                     const httplib::Request&, httplib::Response& reply) {
    try {
        // The page is gathered in a local string and put into the reply only when complete, so a
        // database failure halfway leaves no partial menu behind.
        QString page = QStringLiteral(
            "<!DOCTYPE html><html>\r\n<head>\r\n<title>DIGITAL ASSETS MENU</title>\r\n"
            "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
            "<script src=\"contentmenu.js\" type=\"text/javascript\"></script>\r\n"
            "<link rel=\"stylesheet\" type=\"text/css\" href=\"contentmenu.css\">\r\n"
            "</head>\r\n<body>\r\n<table cellspacing=\"0px\" cellpadding=\"0px\" ><tr><td>");
        TPageQuery assets(PageConnection(context), true);
        // The period is half-open: an asset timed exactly at eop belongs to the next period and is
        // not listed twice. Assets with display mode 0 are listed whatever their time. The loop
        // reads the columns by position, so a change in their order must be made there too.
        assets.query->SetSQL(QStringLiteral(
            "SELECT da.assetid, da.displaymode, da.displayright, da.assetname, lnk.contenttype, da.description FROM "
            "DIGITALASSETS da, DIGITALASSETS lnk WHERE lnk.assetID=da.linkID AND da.locID=:locID\n"
            "AND ((da.TIMEOFASSET>=:sop AND da.TIMEOFASSET<:eop) OR da.DISPLAYMODE=0)\n"
            "ORDER BY da.ordernr, da.assetName"));
        SetQueryParam(assets.query->Parameters, QStringLiteral("locID"), locationId, false, 0);
        SetQueryParam(assets.query->Parameters, QStringLiteral("sop"), periodStart, true, 0);
        SetQueryParam(assets.query->Parameters, QStringLiteral("eop"), periodEnd, true, 0);
        QString options;
        int listed = 0;
        for (assets.query->Open(); !assets.query->Eof(); assets.query->Next()) {
            // Assets placed on the map are shown there, not here.
            if (assets.query->Fields(1)->AsInteger() & 1) continue;
            if (!CheckDisplayRight(context, locationId, assets.query->Fields(2)->AsInteger(), kMapGroup)) continue;
            options += QStringLiteral("<OPTION VALUE=\"%1\"").arg(assets.query->Fields(0)->AsInteger());
            // Counts the entry and marks the first one listed, which need not be the first row,
            // since rows may have been skipped above.
            if (listed++ == 0) options += QStringLiteral(" SELECTED ");
            options += QLatin1Char('>') + HtmlEscape(assets.query->Fields(3)->AsString());
            const QString description = assets.query->Fields(5)->AsString();
            if (!description.isEmpty()) options += QStringLiteral(" (") + HtmlEscape(description) + QLatin1Char(')');
            options += QStringLiteral("\r\n");
        }
        if (listed > 0) {
            // With a single entry there is nothing to choose, so the list is disabled; with none
            // it is left out, while the script call at the end of the page stays.
            page += QStringLiteral("<select ") + (listed == 1 ? QStringLiteral("disabled") : QString()) +
                    QStringLiteral(" id=\"itemlist\" onchange=\"ShowContent();\">\r\n") + options +
                    QStringLiteral("</select>");
        }
        page += QStringLiteral("</td></tr></table>\r\n<script>ShowContent();</script></body>\r\n</html>");
        SetNoCacheForm(reply, "text/html");
        reply.body = page.toStdString();
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QStringLiteral("E015. ") + QString::fromLocal8Bit(e.what()));
    }
}

void ServeAssetPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply) {
    try {
        const int assetId = IntParam(request, "itemid");
        const int width = IntParam(request, "width", 640);
        const int height = IntParam(request, "height", 480);
        TVardelDatabase* database = PageConnection(context);
        TPageQuery asset(database, true);
        OpenAsset(asset.query, QStringLiteral("da.LOCID, da.displayright, lnk.contenttype"), assetId);
        // Eof is tested first because the fields can be read only when there is a row. A missing
        // asset and one the user may not see both leave the reply untouched, so the two look the
        // same from here.
        if (asset.query->Eof() ||
            !CheckDisplayRight(context, asset.query->Fields(0)->AsInteger(), asset.query->Fields(1)->AsInteger(),
                               kPasserByGroup)) {
            return;
        }
        const QString contentType = asset.query->Fields(2)->AsString().toLower();
        // Pictures are not given an img element here; they go into an iframe like documents.
        const QString element = AssetElement(contentType, false);
        // The source starts with the id already parsed, and the raw parameters follow it. Asset 7
        // of a type without a listed extension, asked for with "itemid=7&width=300", gets
        // "digitalcontent.htm?itemid=7&itemid=7&width=300".
        SetNoCacheForm(reply, "text/html");
        // One multi-argument arg: a "%1" in the request's own parameters stays as it is.
        const QString source = QStringLiteral("digitalcontent") + ExtensionOfContentType(database, contentType) +
                               QStringLiteral("?itemid=") + QString::number(assetId) + QLatin1Char('&') +
                               RawParameterText(request);
        reply.body = QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head>\r\n"
                                    "<body><%1 frameborder=\"no\" src=\"%2\" style=\"position:absolute; left:0px; "
                                    "top:0px; width:%3px; height:%4px;\"></%1></body></html>\r\n")
                         .arg(element, HtmlEscape(source), QString::number(width), QString::number(height))
                         .toStdString();
    } catch (const std::exception& e) {
        ReplyAssetFailure(reply, e);
    }
}

void ServeAssetContent(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply) {
    try {
        TPageQuery asset(PageConnection(context), true);
        // Right and location stand in the opposite order to the query of the wrapper page, so the
        // field numbers below differ from those there.
        OpenAsset(asset.query, QStringLiteral("da.displayright, da.LOCID, lnk.contenttype, lnk.ASSETDATA"),
                  IntParam(request, "itemid"));
        if (asset.query->Eof() ||
            !CheckDisplayRight(context, asset.query->Fields(1)->AsInteger(), asset.query->Fields(0)->AsInteger(),
                               kPasserByGroup)) {
            return;
        }
        const QByteArray data = asset.query->Fields(3)->AsBytes();
        // An asset without data leaves the reply as it was handed in, before any header is
        // changed.
        if (data.isEmpty()) return;
        const QString contentType = asset.query->Fields(2)->AsString();
        const std::string type = SafeHeaderValue(contentType);
        // In httplib set_header adds a line and does not replace one, so earlier values must go
        // first or the reply would carry both.
        for (const char* name : {"Cache-Control", "Content-Type"}) reply.headers.erase(name);
        // A browser may reuse the bytes for an hour, so a replaced asset can take that long to
        // show.
        reply.set_header("Cache-Control", "max-age=3600");
        reply.set_header("Content-Type", type.empty() ? "application/octet-stream" : type);
        // Keeps the browser to the declared type. The sandbox decision below rests on that type,
        // so a browser guessing another from the bytes would undo it.
        reply.set_header("X-Content-Type-Options", "nosniff");
        // Shown in its frame all the same, but in an origin of its own without script.
        if (NeedsSandbox(contentType)) reply.set_header("Content-Security-Policy", "sandbox");
        // Copied by length, since the data is binary and may hold zero bytes.
        reply.body.assign(data.constData(), static_cast<std::size_t>(data.size()));
    } catch (const std::exception& e) {
        ReplyAssetFailure(reply, e);
    }
}
