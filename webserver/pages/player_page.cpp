/*
 * Serves the player's HTML page and its JPEG picture. The page is a template file cut before its
 * closing tags and completed with a script that lists the location's tags the user may see. For a
 * picture, a turn is taken first, then ReadPlayerRequest turns the query parameters into bounded
 * values, BuildPlayerChart loads the chart template and fills it, and the result is rendered into
 * the reply. Tag positions 0 and 1 belong to the top window, 2 and 3 to the bottom one, and the
 * steps rely on that order.
 */
#include "webserver/pages/player_page.h"

#include <QFile>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportengine/charts/chart_render.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/web_dates.h"
#include "webserver/core/web_files.h"
#include "webserver/pages/chart_page.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/picture_params.h"
#include "webserver/pages/tag_record.h"

namespace {

// Web templates larger than this are refused rather than read into memory.
constexpr qint64 kMaxTemplatePageBytes = 4 * 1024 * 1024;

// Files with LF or CRLF both come out with CRLF between the lines and without the final line
// break. Throws when the file cannot be opened or is too large, which ServePlayerPage turns into
// its E020 answer.
QString ReadTemplatePage(const TIdVardelContext& context, const QString& name) {
    QFile file(ResolveProfileFile(context, name));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(("File not found \"" + name.mid(1) + "\"").toStdString());
    if (file.size() > kMaxTemplatePageBytes) throw std::runtime_error(("File too large \"" + name.mid(1) + "\"").toStdString());
    // The lines joined with line breaks, as a list of lines would give them back.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QStringLiteral("\r\n"));
}

// Label formats of the two time axes by the window's width in days.
std::pair<const char*, const char*> WindowLabelFormats(double days) {
    // The limits are ten minutes, ten hours and ten days, each exclusive. The default window of
    // 3600 s is 0.0417 days, over 0.0069 and under 0.417, so its labels show hours and minutes.
    if (days < 10.0 / 1440) return {"d-mmm hh:nn:ss", "hh:nn:ss d-mmm"};
    if (days < 10.0 / 24) return {"d-mmm hh:nn", "hh:nn d-mmm"};
    if (days < 10.0) return {"d-mmm h'h'", "h'h' d-mmm"};
    return {"yyyy d-mmm", "d-mmm yyyy"};
}

void ShowWindow(TChartAxis& axis, TDateTime start, double width, const char* format) {
    axis.DateTime = true;
    axis.LabelFormat = QLatin1String(format);
    // A fixed range keeps the extra values loaded on either side of the window from widening the
    // axis.
    axis.Automatic = false;
    axis.Minimum = start;
    axis.Maximum = start + width;
}

}  // namespace

void ServePlayerPage(TIdVardelContext& context, int locationId, const httplib::Request&, httplib::Response& reply) {
    SetNoCacheForm(reply, "text/html");
    try {
        QString page = ReadTemplatePage(context, QStringLiteral("\\player.htm"));
        int cut = page.indexOf(QLatin1String("</body>"), 0, Qt::CaseInsensitive);
        if (cut < 0) cut = page.indexOf(QLatin1String("</html>"), 0, Qt::CaseInsensitive);
        // The closing tags are cut off here and written again after the script. A template with
        // neither tag is kept whole.
        if (cut >= 0) page.truncate(cut);
        page += QStringLiteral("\r\n<script>var slTags = new Array(");
        TPageQuery tags(PageConnection(context), true);
        tags.query->SetSQL(QStringLiteral("SELECT TAGID, TAGNAME, DISPLAYRIGHT FROM tags WHERE locID=:locID "
                                          "ORDER BY ordernr, tagname"));
        SetQueryParam(tags.query->Parameters, QStringLiteral("locID"), locationId, false, 0);
        for (tags.query->Open(); !tags.query->Eof(); tags.query->Next()) {
            if (!CheckDisplayRight(context, locationId, tags.query->Fields(2)->AsInteger(), kHistoryGroup)) continue;
            page += QString::number(tags.query->Fields(0)->AsInteger()) + QStringLiteral(",\"") +
                    JsEscape(tags.query->Fields(1)->AsString()) + QStringLiteral("\",");
        }
        // The 0 and the empty name end the list, so the tags before them can each be written with
        // a trailing comma: tag 5 named A gives 5,"A",0,"".
        page += QStringLiteral("0,\"\");\r\nInitializePage();\r\n</script>\r\n</body>\r\n</html>");
        reply.body = page.toStdString();
    } catch (const std::exception& e) {
        ReplyError(reply, -1, QStringLiteral("E020. ") + QString::fromLocal8Bit(e.what()));
    }
}

TPlayerRequest ReadPlayerRequest(const TIdVardelContext& context, const httplib::Request& request) {
    TPlayerRequest player;
    const char* names[] = {"tagtl", "tagtr", "tagbl", "tagbr"};
    for (int i = 0; i < 4; ++i) player.Tags[i] = IntParam(request, names[i], 0);
    player.Top = ParseTimestampParam(ParamNoCase(request, "tt"));
    player.Bottom = ParseTimestampParam(ParamNoCase(request, "bt"));
    // vp is in seconds: 3600 / 86400 is 1/24 day, one hour. A longer window than the server allows
    // is shortened to its limit.
    player.Window = std::min(IntParam(request, "vp", 3600) / 86400.0, MaxPictureDays(context));
    player.Width = BoundedPictureSide(context, IntParam(request, "width", 600));
    player.Height = BoundedPictureSide(context, IntParam(request, "height", 480));
    return player;
}

bool BuildPlayerChart(TIdVardelContext& context, int locationId, TPlayerRequest& player, TChartTemplate& chart,
                      QString& error) {
    if (!LoadWebChartTemplate(context, QStringLiteral("\\player.tee"), chart, error)) return false;
    int* tags = player.Tags;
    const double window = player.Window;
    for (int axis = 0; axis < 4; ++axis) {
        // A quarter of a window of values on either side, so lines run to the edges.
        const TDateTime start = axis < 2 ? player.Top : player.Bottom;
        // A one-hour window from 10:00 loads the values from 09:45 to 11:15.
        AddPlayerSeries(context, chart, start - window / 4, start + window * 5 / 4, locationId, tags[axis], axis,
                        player.Width);
    }
    // Has to follow the loop: a tag that is not of the location has become 0 by then, and a window
    // left without tags is hidden.
    chart.Top.Visible = tags[0] > 0 || tags[1] > 0;
    chart.Bottom.Visible = tags[2] > 0 || tags[3] > 0;
    // One grid per window.
    chart.Custom[1].Grid = tags[0] < 1;
    chart.Custom[3].Grid = tags[2] < 1;
    // One window alone fills the picture.
    const int fill = chart.Top.Visible && !chart.Bottom.Visible   ? 0
                     : !chart.Top.Visible && chart.Bottom.Visible ? 2
                                                                  : -1;
    if (fill >= 0) {
        for (int axis = fill; axis < fill + 2; ++axis) {
            chart.Custom[static_cast<std::size_t>(axis)].StartPosition = 0;
            chart.Custom[static_cast<std::size_t>(axis)].EndPosition = 100;
        }
    }
    const auto [topFormat, bottomFormat] = WindowLabelFormats(window);
    ShowWindow(chart.Top, player.Top, window, topFormat);
    ShowWindow(chart.Bottom, player.Bottom, window, bottomFormat);
    return true;
}

void ServePlayerPicture(TIdVardelContext& context, int locationId, const httplib::Request& request,
                        httplib::Response& reply) {
    SetNoCacheForm(reply, "image/jpeg");
    // Held until the function returns, so the session's place covers loading the values as well as
    // rendering them.
    const TPictureTurn turn(context);
    if (!turn.Taken()) return TPictureTurn::ReplyBusy(reply);
    try {
        TPlayerRequest player = ReadPlayerRequest(context, request);
        TChartTemplate chart;
        QString error;
        QByteArray jpeg;
        if (BuildPlayerChart(context, locationId, player, chart, error) &&
            RenderChartJpeg(chart, player.Width, player.Height, jpeg, error)) {
            SetJpegBody(reply, jpeg);
        }
    } catch (...) {
    }
}
