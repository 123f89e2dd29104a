/*
 * Lets a user enter a tag's value by hand and stores posted values and comments.
 * ServeEditValuePage hands the fixed page parts and a function for the table to ServeTagEditPage.
 * The two post handlers share one course: CheckTagPost may yield a refusal, each later step runs
 * only while there is none and may set one, and ReplyPostOutcome turns the result into the reply.
 * The refusal therefore carries the state of the whole request, and the first one set is the one
 * reported.
 */
#include "webserver/pages/value_posts.h"

#include <cmath>
#include <stdexcept>

#include "datastore/common/tag_types.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/calculated_tags.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/tag_comments.h"
#include "datastore/values/value_format.h"
#include "webserver/core/log_file.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/web_dates.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/post_frame.h"
#include "webserver/pages/request_params.h"
#include "webserver/pages/tag_record.h"

namespace {

// The text also goes unquoted into the PostValue call of the page, so it has to read as a script
// number: a decimal comma would split it into two arguments.
QString RangeText(double value, const TTagRecord& tag) {
    return FormatValue(value, 0, tag.Decimals, true, false);
}

// The name table's items that lie in the tag's range, as options of the value list.
QString NameTableOptions(TVardelDatabase* database, const TTagRecord& tag) {
    QString options;
    try {
        TPageQuery items(database, true);
        items.query->SetSQL(
            QStringLiteral("SELECT * FROM NAMETABLEITEMS WHERE NAMETABLEID=:tableId ORDER BY ITEMNAME"));
        SetQueryParam(items.query->Parameters, QStringLiteral("tableId"), tag.NameTableId, false, 0);
        items.query->Open();
        for (; !items.query->Eof(); items.query->Next()) {
            const double from = items.query->FieldByName(QStringLiteral("FROMVALUE"))->AsFloat();
            const double to = items.query->FieldByName(QStringLiteral("TOVALUE"))->AsFloat();
            // The whole item must fit: in a range from 0 to 3 an item from 2 to 3 is listed, one
            // from 3 to 4 is not. The negated comparison also drops a start that is not a number.
            if (!(from >= tag.MinRange) || to > tag.MaxRange)
                continue;
            // The option posts the item's start, rounded to a whole number with halves going up:
            // 1.5 becomes 2 and -1.5 becomes -1. The name is filled in last, so a "%1" inside it
            // is not taken for a placeholder.
            options += QStringLiteral("<OPTION VALUE=\"%1\">%2")
                           .arg(static_cast<long long>(std::floor(from + 0.5)))
                           .arg(HtmlEscape(items.query->FieldByName(QStringLiteral("ITEMNAME"))->AsString()));
        }
    } catch (const std::exception&) {
        // The list ends where it failed; the page goes on.
    }
    return options;
}

}  // namespace

// The posted page values are not needed here; the tag comes through ServeTagEditPage, which is
// also given the operate right to ask for. The table function captures the context by reference,
// so it may only run while the request is being served.
void ServeEditValuePage(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                        const TPageValues&) {
    const QString head = QStringLiteral(
        "<html>\r\n<head>\r\n<title>Set value</title>\r\n"
        "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
        "<script src=\"period.js\" type=\"text/javascript\"></script>\r\n"
        "<script src=\"editvalue.js\" type=\"text/javascript\"></script>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"editvalue.css\">\r\n"
        "</head>\r\n<body>\r\n");
    ServeTagEditPage(
        context, request, reply, head,
        QStringLiteral("SELECT * FROM tags, params WHERE params.parID=tags.parID AND tagID=:tagId"),
        TPostRight::Operate, QStringLiteral("</body></html>\r\n"),
        [&context](TADOQuery*, const TTagRecord& tag, int location) {
            // The date and time lists go out without options and need the page's scripts to fill
            // them. Their ids are therefore part of the contract with those scripts.
            QString page = QStringLiteral("<table>\r\n<tr><td class=\"TAG\" colspan=\"4\">") +
                           HtmlEscape(tag.TagName) +
                           QStringLiteral(
                               "</td></tr>\r\n"
                               "<tr><td class=\"LABEL\" colspan=\"4\" id=\"labts\">Timestamp</td></tr>\r\n"
                               "<tr><td class=\"VALUE\" colspan=\"4\"><select id=\"Day\"></select>-"
                               "<select id=\"Mon\" onchange=\"PeriodChange('');\"></select>-"
                               "<select id=\"Year\" onchange=\"PeriodChange('');\"></select>&nbsp;"
                               "<select id=\"Hour\"></select>:<select id=\"Min\"></select>:"
                               "<select id=\"Sec\"></select></td></tr>");
            // A state tag without a name table falls through to the typed number, as does a tag of
            // another type that has one. Both branches give the input the id VALUE, so a script
            // can find it in the same way in either form.
            if (tag.NameTableId > 0 && tag.TagType == kTagTypeStateStep) {
                page += QStringLiteral(
                            "<tr><td colspan=\"4\" class=\"LABEL\"  id=\"labvalue\">Value</td></tr>"
                            "<tr><td colspan=\"4\" class=\"VALUE\"><select class=\"VALUE\" id=\"VALUE\">") +
                        NameTableOptions(PageConnection(context), tag) +
                        QStringLiteral("</select></td></tr>");
            } else {
                // The range fields are disabled: they show the limits and cannot be edited. A tag
                // without a unit gets a blank that keeps its cell filled.
                page += QStringLiteral(
                            "<tr><td class=\"LABEL\" colspan=\"2\">Value</td>"
                            "<td class=\"LABEL\" id=\"labmin\">Minimum range</td>"
                            "<td class=\"LABEL\" id=\"labmax\">Maximum range</td></tr>"
                            "<tr><td class=\"VALUE\"><input class=\"VALUE\" id=\"VALUE\" type=\"text\" "
                            "value=\"\"></td>"
                            "<td class=\"UNIT\">") +
                        (tag.Unit.isEmpty() ? QStringLiteral("&nbsp;") : HtmlEscape(tag.Unit)) +
                        QStringLiteral(
                            "</td><td class=\"VALUE\"><input DISABLED class=\"VALUE\" id=\"LOLIM\" "
                            "type=\"text\" value=\"") +
                        RangeText(tag.MinRange, tag) +
                        QStringLiteral(
                            "\"></td><td class=\"VALUE\"><input DISABLED class=\"VALUE\" id=\"HILIM\" "
                            "type=\"text\" value=\"") +
                        RangeText(tag.MaxRange, tag) + QStringLiteral("\"></td></tr>");
            }
            // The arg calls bind to this literal and not to the page built so far, so a "%" in a
            // tag name, unit or item name stays as it is. The two range texts replace %3 and %4 in
            // one pass. InitializeSetValuePage stands after the table because the elements must
            // exist when it runs.
            return page + QStringLiteral(
                              "<tr><td class=\"BUTTON\">&nbsp;</td><td class=\"BUTTON\">&nbsp;</td>"
                              "<td class=\"BUTTON\"><button onClick=\"PostValue(%1,%2,%3,%4);\" "
                              "id=\"btnok\">OK</button></td>"
                              "<td class=\"BUTTON\"><button onClick=\"CloseWindow();\"  "
                              "id=\"btncancel\">Cancel</button></td></tr>\r\n"
                              "</table>\r\n<script>InitializeSetValuePage();</script>\r\n")
                              .arg(location)
                              .arg(tag.TagId)
                              .arg(RangeText(tag.MinRange, tag), RangeText(tag.MaxRange, tag));
        });
}

// Stores first and recalculates second. Every path ends in one ReplyPostOutcome call, either with
// the success text or with a refusal.
void HandlePostValue(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                     const TPageValues&) {
    const QString title = QStringLiteral("Post Value");
    try {
        TVardelDatabase* database = PageConnection(context);
        // Work from what the database holds now, not from what this connection saw last.
        database->FreeRecentSpeeders();
        const int tagId = IntParam(request, "tagid");
        // Checked before the value is judged, so a request that may not post learns that reason
        // and not that its number is wrong.
        std::optional<TPostRefusal> refusal = CheckTagPost(context, request, tagId, TPostRight::Operate);
        const std::optional<double> value = NumberParam(request, "value");
        // An empty optional means the parameter could not be read as a number. The refusal set
        // here is what makes the later *value valid.
        if (!refusal && !value) {
            refusal = TPostRefusal{400, QStringLiteral("The value \"%1\" is no number: nothing was changed.")
                                            .arg(ParamNoCase(request, "value"))};
        }
        if (!refusal) {
            const TDateTime time = ParseTimestampParam(ParamNoCase(request, "timestamp"));
            const bool recentOnly = IntParam(request, "recentonly") > 0;
            // The order matters: the calculated tags are worked out from stored values, so the
            // recalculation is reached only after a successful save. It gets the same time and
            // recentOnly flag as the save.
            if (!SaveMeasurement(database, tagId, time, *value, 0, 1.0, 0.0, 0, recentOnly, 0)) {
                refusal =
                    TPostRefusal{500, LoggedFailure(QStringLiteral("The value was not stored."), database->LastError)};
            } else if (!RecalculateDependants(database, tagId, time, recentOnly, 1)) {
                // This has its own wording because the entered value remains in the database;
                // nothing here takes it back.
                refusal = TPostRefusal{
                    500, QStringLiteral("The value was stored, but the tags calculated from it were "
                                        "not recalculated: ") +
                             database->LastError};
            }
        }
        // An empty refusal selects the success text; a filled one brings its own status and
        // message.
        ReplyPostOutcome(reply, title, QStringLiteral("The value was stored."), true, refusal);
    } catch (const std::exception& e) {
        ReplyPostOutcome(reply, title, QString(), true,
                         TPostRefusal{500, LoggedFailure(QStringLiteral("The value was not stored."),
                                                                  QString::fromLocal8Bit(e.what()))});
    }
}

// Follows the course of HandlePostValue without a number to parse or tags to recalculate.
void HandlePostComment(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                       const TPageValues&) {
    const QString title = QStringLiteral("Post Comment");
    try {
        TVardelDatabase* database = PageConnection(context);
        // Needed for the same reason as in HandlePostValue: the check below should see the current
        // state of the database.
        database->FreeRecentSpeeders();
        const int tagId = IntParam(request, "tagid");
        // A comment takes the same operate right as a value.
        std::optional<TPostRefusal> refusal = CheckTagPost(context, request, tagId, TPostRight::Operate);
        // The server has decoded the parameter once; a "%" left in it is the user's own.
        const QString comment = ParamNoCase(request, "comment");
        // Tests the refusal first so that an earlier reason is not overwritten by this one.
        if (!refusal && comment.isEmpty())
            refusal = TPostRefusal{400, QStringLiteral("The comment is empty: nothing was changed.")};
        if (!refusal) {
            const TDateTime time = ParseTimestampParam(ParamNoCase(request, "timestamp"));
            // On failure LastError is read at once, before another database call could replace it.
            if (!SaveTagComment(database, tagId, time, comment, false)) {
                refusal =
                    TPostRefusal{500, LoggedFailure(QStringLiteral("The comment was not stored."), database->LastError)};
            }
        }
        ReplyPostOutcome(reply, title, QStringLiteral("The comment was stored."), true, refusal);
    } catch (const std::exception& e) {
        // The exception text consists of bytes in the local encoding and is converted before it
        // joins the reply's Unicode text.
        ReplyPostOutcome(reply, title, QString(), true,
                         TPostRefusal{500, LoggedFailure(QStringLiteral("The comment was not stored."),
                                                                  QString::fromLocal8Bit(e.what()))});
    }
}
