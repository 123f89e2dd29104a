/*
 * Answers the page that embeds a stored chart, draws that chart as a JPEG, and adds measured tags
 * to a chart that a caller is building. Drawing runs in a fixed order: take a turn, bound period
 * and size, check the display right, load the definition, render, fill the reply. A step number
 * follows this path, so that a failure can be reported and logged with the place it happened, and
 * it also decides whether the database connection is closed. The log text collects in the
 * context's LogLine, which must be complete before it is written.
 */
#include "webserver/pages/chart_page.h"

#include <QFile>
#include <mutex>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "platform/process.h"
#include "reportengine/charts/chart_render.h"
#include "reportengine/charts/stored_chart.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/log_file.h"
#include "webserver/core/request_context.h"
#include "webserver/core/web_settings.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/picture_params.h"
#include "webserver/pages/tag_record.h"
#include "webserver/pages/tag_series.h"

namespace {

const char* const kEmptyContentPage =
    "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head><body></body></html>";

// The texts with which the databases report a connection that broke off.
bool ConnectionLost(const QString& message) {
    // The message is lowered before the search, so the texts in the list must be written in lower
    // case to match.
    const QString lower = message.toLower();
    for (const char* text : {"communication link failure", "server closed the connection", "no connection to the server",
                             "terminating connection"}) {
        if (lower.contains(QLatin1String(text))) return true;
    }
    return false;
}

// A failure of the picture with the step it happened in (the E025 step numbers).
struct EPictureFailure {
    // 0 while loading, 1 for drawing, 3 for encoding, 4 and 5 while the reply is filled. Any step
    // above 0 makes ReplyPictureFailure close the connection.
    int step;
    // Goes into the log line as the last argument, so a "%1" inside a database message is not
    // taken for a placeholder.
    QString message;
};

void ReplyPictureFailure(TIdVardelContext& context, httplib::Response& reply, const EPictureFailure& failure) {
    // The browser learns the code and the step; the memory figure and the failure's own
    // text (database messages, paths) go to the log file only.
    const QString line =
        QStringLiteral("E025/%1, Memory used:%2kB. %3").arg(failure.step).arg(MemoryInUseKB()).arg(failure.message);
    reply.status = 500;
    SetNoCacheForm(reply, "text/html");
    // The code travels in the status line's reason, as the body is emptied. A failed encoding
    // reads "E025/3".
    reply.reason = QStringLiteral("E025/%1").arg(failure.step).toStdString();
    reply.body.clear();
    // The failure is added to the request's line before that line is written; the other way round
    // it would be missing from the log.
    context.LogLine += QLatin1Char('\n') + line;
    WriteRequestLogLine(context);
    // A failure past the loading, or a lost link, may have left the connection unusable:
    // closed, it is opened again when next lent.
    if (context.Database && (failure.step > 0 || ConnectionLost(failure.message))) context.Database->Close();
}

// Points into the chart itself, so changes made through it stay with the chart. The index is not
// checked here; the caller must have done so.
TChartAxis* CustomAxis(TChartTemplate& chart, int index) { return &chart.Custom[static_cast<std::size_t>(index)]; }

}  // namespace

void ServeChartPage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply) {
    SetNoCacheForm(reply, "text/html");
    // A missing, zero or negative id gives the empty page, so no picture request follows.
    if (IntParam(request, "itemid", 0) <= 0) {
        reply.body = kEmptyContentPage;
        return;
    }
    // The picture is asked for with the page's own parameters, escaped for the attribute.
    reply.body = (QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head>\r\n"
                                 "<body><img src=\"chart.jpg?") +
                  HtmlEscape(RawParameterText(request)) + QStringLiteral("\"/></body></html>"))
                     .toStdString();
}

void ServeChartPicture(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd,
                       const httplib::Request& request, httplib::Response& reply) {
    reply.set_header("Expires", "Sun, 31 Dec 1899 00:00:00 GMT");
    reply.set_header("Cache-Control", "no-cache");
    // Declared outside the try block so that the handler for other exceptions can still read how
    // far the work got.
    int step = 0;
    // The turn object lives until the function returns, so it spans loading, drawing and a failure
    // reply alike.
    const TPictureTurn turn(context);
    if (!turn.Taken()) return TPictureTurn::ReplyBusy(reply);
    // A period asked for is bounded as the trend's and player's are.
    if (periodStart > 0 && periodEnd > periodStart) periodStart = BoundedPeriodStart(context, periodStart, periodEnd);
    try {
        const int chartId = IntParam(request, "itemid", 0);
        // Both sides are bounded before use, since the numbers come straight from the request and
        // set the size of the picture to draw.
        const int width = BoundedPictureSide(context, IntParam(request, "width", 600));
        const int height = BoundedPictureSide(context, IntParam(request, "height", 480));
        if (chartId <= 0) return;
        TVardelDatabase* database = PageConnection(context);
        TChartTemplate chart;
        {
            TPageQuery row(database, true);
            row.query->SetSQL(QStringLiteral("SELECT LOCID, DISPLAYRIGHT FROM charts WHERE chartID=:chartID"));
            SetQueryParam(row.query->Parameters, QStringLiteral("chartID"), chartId, false, 0);
            row.query->Open();
            if (!row.query->Eof()) {
                // Location and right are copied out before the query is closed, because the row is
                // gone afterwards.
                const int locationId = row.query->Fields(0)->AsInteger();
                const int displayRight = row.query->Fields(1)->AsInteger();
                row.query->Close();
                // A chart the user may not see is drawn empty, as a missing one is.
                if (CheckDisplayRight(context, locationId, displayRight, kMapGroup)) {
                    TStoredChart stored;
                    QString error;
                    if (!LoadStoredChart(database, chartId, locationId, periodStart, periodEnd, width, height, stored,
                                         error, true)) {
                        throw EPictureFailure{0, error};
                    }
                    chart = std::move(stored.Chart);
                }
            }
        }
        // Loading is over. From here on a failure counts as more than a loading error and closes
        // the connection.
        step = 1;
        QByteArray jpeg;
        QString error;
        // Starts as Drawing, so a failure that reports no stage is counted as step 1.
        TChartRenderStage stage = TChartRenderStage::Drawing;
        if (!RenderChartJpeg(chart, width, height, jpeg, error, kChartRenderTimeoutMs, &stage)) {
            throw EPictureFailure{stage == TChartRenderStage::Encoding ? 3 : 1, error};
        }
        step = 4;
        SetNoCacheForm(reply, "image/jpeg");
        // Rendering can succeed without giving any bytes; that is answered as "no content" and not
        // as a failure.
        if (jpeg.isEmpty()) {
            reply.status = 204;
            return;
        }
        step = 5;
        SetJpegBody(reply, jpeg);
    } catch (const EPictureFailure& failure) {
        ReplyPictureFailure(context, reply, failure);
    } catch (const std::exception& e) {
        // Exceptions that carry no step of their own take the last one set: a throw from
        // SetJpegBody is reported as E025/5.
        ReplyPictureFailure(context, reply, {step, QString::fromLocal8Bit(e.what())});
    }
}

void AddPlayerSeries(TIdVardelContext& context, TChartTemplate& chart, TDateTime periodStart, TDateTime periodEnd,
                     int locationId, int& tagId, int axisIndex, int pictureWidth) {
    if (axisIndex < 0 || axisIndex > 3) return;
    // The chart is changed only after the points are read, so a tag whose reading fails leaves no
    // half-filled series or visible empty axis.
    try {
        TPageQuery query(PageConnection(context), true);
        TTagRecord record;
        if (!ReadTagOfLocation(context, query.query, tagId, locationId, record)) {
            tagId = 0;
            return;
        }
        // The same query object reads the measurements below, so the tag's row is closed first.
        query.query->Close();
        if (!CheckDisplayRight(context, locationId, record.DisplayRight, kHistoryGroup)) return;
        TChartAxis* axis = CustomAxis(chart, axisIndex);
        TChartSeries series = TagSeries(record.TagType);
        // Series and vertical axis share this name, which ties the line to its scale. Index 2
        // gives "custom2" on the bottom time axis.
        series.Name = QStringLiteral("custom%1").arg(axisIndex);
        series.Title = record.TagName;
        series.HorizontalAxis = axisIndex < 2 ? QStringLiteral("top") : QStringLiteral("bottom");
        series.VerticalAxis = series.Name;
        // The line takes the colour of its axis title, so the caller must have set that colour
        // beforehand.
        series.Color = axis->TitleColor;
        AddTagPoints(query.query,
                     QStringLiteral("SELECT * FROM measurements WHERE tagID=:tagID\n"
                                    "AND TimeOfMeasurement>=:startOfPeriod AND TimeOfMeasurement<:endOfPeriod"),
                     record.TagId, periodStart, periodEnd, record.MinRange, series, pictureWidth);
        chart.Series.append(series);
        axis->Visible = true;
        // Tag type 3 is scaled from its values; the other types get the fixed range of the tag
        // record.
        axis->Automatic = record.TagType == 3;
        if (!axis->Automatic) {
            axis->Minimum = record.MinRange;
            axis->Maximum = record.MaxRange;
        }
        axis->Title = TagCaption(record);
    } catch (...) {
    }
}

void WriteRequestLogLine(TIdVardelContext& context) {
    // Both values go in through one arg call, so a "%1" in the request's text stays as it is. In
    // this date format "nn" stands for minutes, "mm" for the month.
    AppendToLogFile(WebServerLogFile(), QStringLiteral("%1, %2\n")
                                            .arg(FormatDateTime(QStringLiteral("yy-mm-dd hh:nn:ss.zzz"), Now()),
                                                 context.LogLine));
}

// Whole kilobytes, rounded down: 52,430,000 bytes give 51201.
int MemoryInUseKB() { return static_cast<int>(qorv::platform::ResidentMemoryBytes() / 1024); }
