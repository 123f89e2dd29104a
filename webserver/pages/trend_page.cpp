/*
 * Serves a tag's trend in two requests: an HTML page that only embeds a picture address, and the
 * JPEG picture itself. ServeTrendPage passes the request's parameters on to the picture and adds a
 * period when there is none. ServeTrendPicture waits for no data until it holds a picture turn,
 * then bounds size and period, lets BuildTrendChart fill a chart template and renders it.
 * BuildTrendChart uses one query twice, first for the tag's row and then for its measurements.
 */
#include "webserver/pages/trend_page.h"

#include "reportengine/charts/chart_render.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/vardel_session.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/picture_params.h"
#include "webserver/pages/tag_record.h"
#include "webserver/pages/tag_series.h"

namespace {

const QColor kTrendColor(0, 191, 255);
const QColor kLimitColor(255, 58, 0);
const QColor kAlarmLimitColor(255, 0, 0);

// The limit lines: a low-low line only together with a low line, a high-high line only
// together with a high line, and only limits inside the range.
void AddLimitLines(TChartTemplate& chart, const QString& axis, const TTagRecord& tag) {
    const auto add = [&](const char* name, double value, const QColor& color) {
        chart.Lines.append(TChartLine{QLatin1String(name), axis, value, color, 1, true});
    };
    // With a range from 0 to 100, LoLim 10 and LoLoLim 5 give two lines. LoLim 0 gives none, even
    // with LoLoLim 5, because a limit on the edge of the range counts as not set.
    if (tag.LoLim > tag.MinRange) {
        add("loLine", tag.LoLim, kLimitColor);
        if (tag.LoLoLim > tag.MinRange) add("loLoLine", tag.LoLoLim, kAlarmLimitColor);
    }
    if (tag.HiLim < tag.MaxRange) {
        add("hiLine", tag.HiLim, kLimitColor);
        if (tag.HiHiLim < tag.MaxRange) add("hiHiLine", tag.HiHiLim, kAlarmLimitColor);
    }
}

// A template may lack the axis, so null is accepted and changes nothing.
void FixRange(TChartAxis* axis, double minimum, double maximum) {
    if (!axis) return;
    axis->Automatic = false;
    axis->Minimum = minimum;
    axis->Maximum = maximum;
}

}  // namespace

bool BuildTrendChart(TIdVardelContext& context, TChartTemplate& chart, int tagId, TDateTime start, TDateTime end,
                     bool lightForm, int pictureWidth) {
    TPageQuery query(PageConnection(context), true);
    TTagRecord tag;
    // ReadTag leaves its row open; LocId has to be read before the Close below, which frees the
    // query for the measurements.
    if (!ReadTag(context, query.query, tagId, tag)) return false;
    const int locationId = query.query->FieldByName(QStringLiteral("LocId"))->AsInteger();
    query.query->Close();
    // Either right is enough, the one for history or the one for recent values. The chart is still
    // untouched when this returns false.
    if (!CheckDisplayRight(context, locationId, tag.DisplayRight, kHistoryGroup) &&
        !CheckDisplayRight(context, locationId, tag.DisplayRight, kRecentValuesGroup)) {
        return false;
    }
    // "Plant A\Pump 3": the title shows the location, the subtitle its path.
    const QString name = context.SessionSave ? context.SessionSave->LocationName(locationId) : QString();
    const int slash = name.lastIndexOf(QLatin1Char('\\'));
    const QString caption = TagCaption(tag);

    QString error;
    if (!LoadWebChartTemplate(context, lightForm ? QStringLiteral("\\trend_fb.tee") : QStringLiteral("\\trend.tee"),
                              chart, error)) {
        throw std::runtime_error(error.toStdString());
    }
    if (lightForm) {
        chart.Title = chart.Foot = caption;
    } else {
        // For "Plant A\Pump 3" slash is 7, which gives "Pump 3" and "Plant A". Without a backslash
        // slash is -1, so mid(0) takes the whole name and the subtitle stays empty.
        chart.Title = name.mid(slash + 1);
        chart.SubTitle = slash >= 0 ? name.left(slash) : QString();
    }
    // A series that the template brings keeps its own kind; the tag type decides only when the
    // template has none.
    if (chart.Series.isEmpty()) {
        chart.Series.append(TagSeries(tag.TagType));
        chart.Series[0].Name = QStringLiteral("trend");
    }
    // Taken after the append above, which could move the elements. Nothing may be added to
    // chart.Series while this reference is in use.
    TChartSeries& series = chart.Series[0];
    series.Title = caption;
    series.Color = kTrendColor;
    series.LineWidth = 2;
    // Points saved in the template would be drawn with the tag's and use up part of AddTagPoints'
    // limit.
    series.Points.clear();
    // The period is half open: a value exactly at its end is left out, so adjoining periods do not
    // share it. The ascending order lets the line run from left to right.
    AddTagPoints(query.query,
                 QStringLiteral("SELECT * FROM measurements WHERE TAGID=:tagID AND timeOfMeasurement>=:startOfPeriod "
                                "AND timeOfMeasurement<:endOfPeriod\nORDER BY TimeOfMeasurement"),
                 tag.TagId, start, end, tag.MinRange, series, pictureWidth);

    TChartAxis* vertical = chart.AxisByName(series.VerticalAxis);
    TChartAxis* horizontal = chart.AxisByName(series.HorizontalAxis);
    // Type 3 scales to the values found; the other types show the tag's full range, so their
    // pictures can be compared.
    if (tag.TagType == 3) {
        if (vertical) vertical->Automatic = true;
    } else {
        FixRange(vertical, tag.MinRange, tag.MaxRange);
    }
    // The axis spans the whole period even when values cover only part of it.
    FixRange(horizontal, start, end);
    if (horizontal) {
        horizontal->DateTime = true;
        horizontal->LabelFormat = lightForm ? QStringLiteral("hh'h'nn") : QStringLiteral("hh':'nn':'ss d'-'mmm");
    }
    if (!lightForm && vertical) vertical->Title = caption;
    AddLimitLines(chart, series.VerticalAxis, tag);
    return true;
}

void ServeTrendPage(TIdVardelContext&, const httplib::Request& request, httplib::Response& reply) {
    SetNoCacheForm(reply, "text/html");
    // Asked without a period, the page shows the last day (as the light picture does), not
    // an empty period at the current moment.
    QString parameters = RawParameterText(request);
    // One given end is enough to leave the parameters alone. Date-times count in days, so end - 1
    // is the same time a day earlier: asked at 14:30:00, the period starts at 14:30:00 yesterday.
    // Both stamps come from one Now() and lie exactly a day apart.
    if (ParamNoCase(request, "sop").isEmpty() && ParamNoCase(request, "eop").isEmpty()) {
        const TDateTime end = Now();
        const QString stamp = QStringLiteral("yyyymmddhhnnss");
        parameters += (parameters.isEmpty() ? QString() : QStringLiteral("&")) + QStringLiteral("sop=") +
                      FormatDateTime(stamp, end - 1) + QStringLiteral("&eop=") + FormatDateTime(stamp, end);
    }
    // The parameters land inside a quoted attribute, hence the escaping. The default height equals
    // the one ServeTrendPicture uses.
    reply.body = (QStringLiteral("<!DOCTYPE html><html><head><title>Trend</title><link rel=\"stylesheet\" "
                                 "type=\"text/css\" href=\"content.css\"></head>\r\n<body><img src=\"trend.jpg?") +
                  HtmlEscape(parameters) + QStringLiteral("\" height=\"") +
                  QString::number(IntParam(request, "height", 480)) + QStringLiteral("\"/></body></html>"))
                     .toStdString();
}

void ServeTrendPicture(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd, bool lightForm,
                       const httplib::Request& request, httplib::Response& reply) {
    SetNoCacheForm(reply, "image/jpeg");
    // The turn is held until the function returns, so it covers both the query and the rendering.
    const TPictureTurn turn(context);
    if (!turn.Taken()) return TPictureTurn::ReplyBusy(reply);
    // An exception, such as the one BuildTrendChart throws for an unreadable template, ends in the
    // empty catch and leaves the reply without a picture.
    try {
        const int tagId = IntParam(request, "tagid", 0);
        const int width = BoundedPictureSide(context, IntParam(request, "width", 600));
        const int height = BoundedPictureSide(context, IntParam(request, "height", 480));
        if (tagId <= 0) return;
        TDateTime start = periodStart;
        TDateTime end = periodEnd;
        // The light form replaces the period it was called with.
        if (lightForm) {
            end = Now();
            start = end - 1;
        }
        // Comes after the light form's choice so that both forms are bounded. Only the start can
        // move; the end stays.
        start = BoundedPeriodStart(context, start, end);
        TChartTemplate chart;
        // An unknown tag and a hidden one both give the picture of an empty chart, so the reply
        // does not tell them apart.
        if (!BuildTrendChart(context, chart, tagId, start, end, lightForm, width)) chart = TChartTemplate();
        QByteArray jpeg;
        QString error;
        if (RenderChartJpeg(chart, width, height, jpeg, error)) SetJpegBody(reply, jpeg);
    } catch (...) {
    }
}
