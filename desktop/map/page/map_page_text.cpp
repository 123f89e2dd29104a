/*
 * Builds the HTML of the map page by joining text made from a TMapPageModel. MapPageText puts Head
 * before Body, and Body places the picture, assets, charts, reports, tag boxes and location labels
 * in that order inside one MAPDIV. All of them are positioned absolutely, so a later one is drawn
 * over an earlier one where they overlap. A click does no work in the page: it writes a code and
 * an id into the body's action attribute.
 */
#include "desktop/map/page/map_page_text.h"

#include <QUrl>

#include "datastore/common/tag_types.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/view/page_text.h"
#include "desktop/tagconfig/assets/asset_preview.h"

namespace {

// The mask keeps the low byte, so callers can pass a shifted colour as it is. The zero fill keeps
// two digits: 10 gives "0A".
QString Hex2(int value) {
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// "#RRGGBB" of a colour number (red in the low byte).
QString ColourNumberText(int colour) {
    // For example 0x3366CC has CC in its low byte and gives "#CC6633".
    return QStringLiteral("#") + Hex2(colour) + Hex2(colour >> 8) + Hex2(colour >> 16);
}

QString Number(int value) {
    return QString::number(value);
}

// Positions are stored as floating point and drawn at whole pixels.
QString Pixels(double value) {
    // The cast drops the fraction instead of rounding: 12.9 becomes 12.
    return QString::number(static_cast<int>(value));
}

// A work file as the page links it: a file URL, escaped for the attribute.
QString Source(const QString& file) {
    return HtmlText(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
}

// Names also lose their apostrophes to an entity: they sit beside handlers quoted with '.
QString NameText(const QString& name) {
    // The apostrophe is replaced after HtmlText, because escaping afterwards would also change the
    // ampersand of the new entity.
    return HtmlText(name).replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// ClickAction(2, 17) sets the attribute to "2;17", the form ParseMapAction splits at the
// semicolon. Both arguments are integers, so nothing in them can end the quoted handler.
QString ClickAction(int code, int id) {
    return QStringLiteral("onclick=\"document.body.setAttribute('action','%1;%2');\"").arg(code).arg(id);
}

// Gives one table with a name row, a time row and a row for the value and its unit. box.tag is
// dereferenced at once and must not be null. The cell ids end in the tag's id, such as TAGVAL17,
// which keeps them distinct between tags.
QString TagBox(const TMapTagBox& box, const TMapPageModel& model) {
    const TAG& tag = *box.tag;
    const QString id = Number(tag.TagID);
    QString text = QStringLiteral("<table id=\"TAG") + id +
                   QStringLiteral("\" class=\"TAG\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"position:absolute; "
                                  "left:") +
                   Pixels(tag.JPGX) + QStringLiteral("px; top:") + Pixels(tag.JPGY) + QStringLiteral("px;\">");
    text += QStringLiteral("<tr><td id=\"TAGNAME") + id + QStringLiteral("\" colspan=\"2\" class=\"") +
            box.cells.nameClass + QStringLiteral("\" NOWRAP=\"yes\" ");
    // The right only decides whether the name is clickable; EditSetpoints checks it again when the
    // request arrives.
    if (model.supervisorRight) {
        text += QStringLiteral(" style=\"cursor:pointer;\" ") + ClickAction(2, tag.TagID);
    }
    text += QStringLiteral(">") + NameText(tag.TagName) + QStringLiteral("</td></tr>");
    text += QStringLiteral("<tr><td id=\"TAGTIME") + id + QStringLiteral("\" style=\"width:*\" colspan=\"2\" class=\"") +
            box.cells.timeClass + QStringLiteral("\"  NOWRAP=\"yes\" >") + box.cells.timeText +
            QStringLiteral("</td></tr>");
    // Code 1 enters a value and code 4 shows the tag's data. A manual-entry tag without the
    // operator right therefore still gets a click, but one that only opens its data.
    const int valueCode = tag.manualEntry && model.operatorRight ? 1 : 4;
    text += QStringLiteral("<tr><td id=\"TAGVAL") + id + QStringLiteral("\" class=\"") + box.cells.valueClass +
            QStringLiteral("\" ") + ClickAction(valueCode, tag.TagID) + QStringLiteral(">") + box.cells.valueText +
            QStringLiteral("</td>");
    // A state name says it all: no unit beside it.
    if (!tag.DispUnit.isEmpty() && !(tag.nameTableID > 0 && tag.TagType == kTagTypeStateStep)) {
        // A state tag without a name table shows a bare number and so keeps its unit.
        text += QStringLiteral("<td id=\"TAGUNIT") + id + QStringLiteral("\" class=\"UNIT\">") +
                NameText(tag.DispUnit) + QStringLiteral("</td>");
    }
    return text + QStringLiteral("</tr></table>\r\n");
}

QString FrameStyle(const TMapRect& rect) {
    return QStringLiteral("position:absolute; width:%1px; height:%2px; left:%3px; top:%4px;")
        .arg(rect.width)
        .arg(rect.height)
        .arg(rect.x)
        .arg(rect.y);
}

// Also closes the html element that Head opens, so the two texts form a page only together.
QString Body(const TMapPageModel& model) {
    QString text = QStringLiteral("<body scroll=\"no\" action=\"\">\r\n");
    text += QStringLiteral(
                "<div id=\"MAPDIV\" style=\"position:absolute; left:0px; top:0px; width:%1px; height:%2px; "
                "overflow-x:hidden; overflow-y:hidden;background-color:%3;\">")
                .arg(model.width)
                .arg(model.height)
                .arg(ColourNumberText(model.colour));
    // The picture's file is read only when its rectangle is set; without one the page shows just
    // the background colour.
    if (model.picture) {
        const TMapRect& p = *model.picture;
        // The file URL is filled in last on purpose. It can hold sequences such as %20, which a
        // later arg call in the chain could take for a place marker.
        text += QStringLiteral("\r\n<img id=\"MAPIMG\" style=\"position:absolute; left:%1px; top:%2px; width:%3px; "
                               "height:%4px;\" src=\"%5\"/>\r\n")
                    .arg(p.x)
                    .arg(p.y)
                    .arg(p.width)
                    .arg(p.height)
                    .arg(Source(model.pictureFile));
    }
    for (const TMapAssetBox& asset : model.assets) {
        // All texts go into a single arg call, which does not search inserted text for markers, so
        // a %20 in the URL stays intact. The element name fills both the opening and the closing
        // tag.
        text += QStringLiteral("<%1 frameborder=\"no\"%2 style=\"%3\" src=\"%4\"></%1>\r\n")
                    .arg(asset.element, asset.sandboxed ? QStringLiteral(" sandbox=\"\"") : QString(),
                         FrameStyle(asset.rect), Source(asset.file));
    }
    for (const TMapFrameBox& chart : model.charts) {
        text += QStringLiteral("<iframe id=\"CHART%1\" style=\"%2 overflow:hidden;\" marginheight=\"0\" "
                               "marginwidth=\"0\"  frameborder=\"no\" allowtransparency=\"true\" src=\"%3\"></iframe>\r\n")
                    .arg(Number(chart.id), FrameStyle(chart.rect), Source(chart.file));
    }
    for (const TMapFrameBox& report : model.reports) {
        text += QStringLiteral("<iframe id=\"REP%1\" style=\"%2\" frameborder=\"no\" allowtransparency=\"true\" "
                               "src=\"%3\"></iframe>\r\n")
                    .arg(Number(report.id), FrameStyle(report.rect), Source(report.file));
    }
    for (const TMapTagBox& box : model.tags) {
        text += TagBox(box, model);
    }
    // A location's label carries the location's own id with code 3, where the tag boxes send a tag
    // id.
    for (const TMapLocationLabel& location : model.locations) {
        text += QStringLiteral("<table class=\"LOC\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"position:absolute; "
                               "left:%1px; top:%2px;\">\r\n<tr>")
                    .arg(Pixels(location.x), Pixels(location.y));
        text += QStringLiteral("<td class=\"LOCNAME\" ") + ClickAction(3, location.id) + QStringLiteral(">") +
                NameText(location.name) + QStringLiteral("</td>");
        text += QStringLiteral("</tr></table>\r\n");
    }
    return text + QStringLiteral("</div></body></html>\r\n");
}

QString Head(const TMapPageModel& model) {
    // A background that was never set is an invalid QColor with all channels 0, which gives a
    // black body.
    const QColor& b = model.background;
    return QStringLiteral("<html>\r\n<head>\r\n") +
           QStringLiteral("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=%1\"/>\r\n")
               .arg(model.edgeModeAllowed ? QStringLiteral("EDGE") : QStringLiteral("IE7")) +
           QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"") + HtmlText(model.styleSheetUrl) +
           QStringLiteral("\">\r\n<style>\r\n") +
           QStringLiteral("body {margin:0px;padding:0px;border-style:none;background-color:#%1%2%3;overflow:hidden;}\r\n")
               .arg(Hex2(b.red()), Hex2(b.green()), Hex2(b.blue())) +
           QStringLiteral("</style>\r\n</head>\r\n");
}

}  // namespace

QString MapAssetElement(const QString& contentType) {
    return AssetViewElement(contentType);
}

// Only an iframe can be sandboxed, so pictures, video and sound give false. The content type is
// searched for "pdf" in either case, so parameters after the type do not matter.
bool MapAssetSandboxed(const QString& contentType) {
    return MapAssetElement(contentType) == QLatin1String("iframe") &&
           !contentType.contains(QLatin1String("pdf"), Qt::CaseInsensitive);
}

QString MapPageText(const TMapPageModel& model) {
    // The body is gathered first: a report drawn with VML groups changes the head.
    const QString body = Body(model);
    return Head(model) + body;
}
