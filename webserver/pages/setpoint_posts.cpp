/*
 * Builds the edit form of one tag and carries out the posts that change it: the whole form, a
 * single limit, or the move to the deleted items. Each post handler reads its parameters, has
 * CheckTagPost judge the request and keeps the first refusal in an optional; later checks and
 * writes run only while that is empty. Limits go through WriteTagLimit, while name, unit and
 * location are set by an UPDATE of their own. Both the normal end and an exception finish in
 * ReplyPostOutcome, the latter with a logged 500 refusal.
 */
#include "webserver/pages/setpoint_posts.h"

#include <stdexcept>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_limits.h"
#include "datastore/values/value_format.h"
#include "webserver/core/log_file.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/post_frame.h"
#include "webserver/pages/request_params.h"
#include "webserver/pages/tag_record.h"

namespace {

// The location that holds deleted tags.
constexpr int kDeletedItemsLocation = 3;

// The limits of the form, with their codes, in the order they are written: the range
// first, then from the outside in, so that each value is held only by values already
// written and a consistent set of values is stored as posted.
struct TFormLimit {
    // The name of the request parameter, which is also what NotANumber quotes to the user.
    const char* parameter;
    // The limit code handed to WriteTagLimit.
    int code;
};
// HandlePostSetpoints keeps the posted numbers in an array with the same indexes and corrects the
// range through positions 0 and 1, so "min" and "max" must stay the first two entries.
constexpr TFormLimit kFormLimits[] = {
    {"min", tlMinRange}, {"max", tlMaxRange}, {"lolo", tlLoLoLim},  {"hihi", tlHiHiLim},
    {"lo", tlLoLim},     {"hi", tlHiLim},     {"target", tlTarget},
};

// The row itself is not used, only whether there is one. HandlePostSetpoints asks this before it
// writes, so that an unknown unit refuses the post while the tag is still unchanged.
bool ParameterExists(TVardelDatabase* database, int parameterId) {
    TPageQuery query(database, true);
    query.query->SetSQL(QStringLiteral("SELECT PARID FROM params WHERE PARID=:parId"));
    SetQueryParam(query.query->Parameters, QStringLiteral("parId"), parameterId, false, 0);
    query.query->Open();
    return !query.query->Eof();
}

// The column and the name of a limit code (16 to 23).
struct TLimitName {
    // StoredLimit puts this into the SQL text, so it has to be the exact column name in TAGS.
    const char* column;
    // The wording for the sentences of LimitOutcome.
    const char* name;
};
// The code is turned into an index by subtracting tlTarget, so the entries must stand in the order
// of the codes: 16 gives index 0 (target value), 18 gives 2 (low-low limit), 23 gives 7
// (hysteresis). There is no range check here; a caller must have refused other codes first, as
// HandlePostSetpoint does.
TLimitName LimitName(int code) {
    static const TLimitName names[] = {
        {"TARGET", "target value"},  {"MINRANGE", "minimum range"}, {"LOLOLIM", "low-low limit"},
        {"LOLIM", "low limit"},      {"HILIM", "high limit"},       {"HIHILIM", "high-high limit"},
        {"MAXRANGE", "maximum range"}, {"HYS", "hysteresis"},
    };
    return names[code - tlTarget];
}

// A column name cannot be a bound parameter, so it is inserted into the statement and must come
// from the fixed table of LimitName, never from the request. The tag id is bound. A tag without a
// row gives 0.
double StoredLimit(TVardelDatabase* database, int tagId, const char* column) {
    TPageQuery query(database, true);
    query.query->SetSQL(QStringLiteral("SELECT %1 FROM tags WHERE TAGID=:tagId").arg(QLatin1String(column)));
    SetQueryParam(query.query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
    query.query->Open();
    return query.query->Eof() ? 0 : query.query->FieldByName(QLatin1String(column))->AsFloat();
}

// What a post of one limit did: the value stored (which the order of the limits may have
// moved), or that nothing changed.
QString LimitOutcome(int code, double posted, double before, double after) {
    // The cases are tested from the most special to the plain one, and their order matters. With
    // 50 stored before and 90 posted, a read-back of 80 gives "stored as 80, not 90", one of 50
    // gives "stays 50", and one of 90 gives "was stored: 90".
    const TLimitName limit = LimitName(code);
    const QString name = QLatin1String(limit.name);
    // Fifteen significant digits keep a decimal such as 0.1 readable; 17 digits would show its
    // binary rounding error.
    const auto text = [](double value) { return QString::number(value, 'g', 15); };
    // This has to come before the test for an unchanged value, which would otherwise blame the
    // order of the limits for a hysteresis that stayed as it was.
    if (code == tlHys && posted < 0) {
        return QStringLiteral("Nothing was changed: a negative hysteresis is ignored; the hysteresis stays %1.")
            .arg(text(before));
    }
    // An exact comparison of doubles is meant here: both values were read from the same column by
    // StoredLimit, so an untouched limit compares equal.
    if (after == before) {
        return after == posted ? QStringLiteral("Nothing was changed: the %1 already was %2.").arg(name, text(after))
                               : QStringLiteral("Nothing was changed: the %1 stays %2 to keep the order of the limits.")
                                     .arg(name, text(after));
    }
    // From here on the limit did change; what remains is whether it took the posted value or
    // another one.
    if (after != posted) {
        return QStringLiteral("The %1 was stored as %2, not %3, to keep the order of the limits.")
            .arg(name, text(after), text(posted));
    }
    return QStringLiteral("The %1 was stored: %2.").arg(name, text(after));
}

// Both texts go into one arg call, which fills the places in a single pass, so a "%2" typed by the
// user is shown as typed and not replaced by the parameter name.
TPostRefusal NotANumber(const httplib::Request& request, const char* name) {
    return {400, QStringLiteral("The value \"%1\" of %2 is no number: nothing was changed.")
                     .arg(ParamNoCase(request, name), QLatin1String(name))};
}

}  // namespace

// Supplies ServeTagEditPage with the parts that belong to this form: the head, the query for the
// tag's row, the required right, the closing tags and a function that turns the row and its record
// into the body. The function captures only the context, which it needs for a second query on the
// units.
void ServeEditSetpointsPage(TIdVardelContext& context, const httplib::Request& request,
                            httplib::Response& reply, const TPageValues&) {
    // The body calls DeleteTag, ChangeSetpoints, CloseWindow and LoadDictionary without defining
    // them, so it depends on the scripts included here.
    const QString head = QStringLiteral(
        "<html>\r\n<head>\r\n<title>Edit Setpoints</title>\r\n"
        "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
        "<script src=\"editsetpoints.js\" type=\"text/javascript\"></script>\r\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"editsetpoints.css\">\r\n"
        "</head>\r\n<body>\r\n");
    // The constant UNIT lets the tag record be read from TAGS alone.
    ServeTagEditPage(
        context, request, reply, head, QStringLiteral("SELECT *, '-' as UNIT FROM tags WHERE tagID=:tagId"),
        TPostRight::Configure, QStringLiteral("</body>\r\n"),
        [&context](TADOQuery* row, const TTagRecord& tag, int location) {
            // Used on the CMD columns, where any text at all counts as a command, whatever it
            // says.
            auto has = [row](const char* column) {
                return !row->FieldByName(QLatin1String(column))->AsString().isEmpty();
            };
            // The star on a label belongs to the footnote at the bottom of the form, which appears
            // when anyCommand is true.
            auto mark = [&has](const char* column) { return has(column) ? QStringLiteral("*") : QString(); };
            auto number = [&tag](double value) { return FormatValue(value, 0, tag.Decimals, true, false); };
            // These six columns are the ones that can put a star on a label. A further starred
            // label needs its column here as well, or its star would have no footnote.
            const bool anyCommand = has("TARGETCMD") || has("LOLOLIMCMD") || has("LOLIMCMD") ||
                                    has("HILIMCMD") || has("HIHILIMCMD") || has("HYSCMD");
            // The hysteresis is shown when the tag has alarm flags or a command for it. Otherwise
            // its label is blank and its input hidden by style, but the input stays in the page
            // with its value.
            const bool showHys =
                row->FieldByName(QStringLiteral("ALARMFLAGS"))->AsInteger() > 0 || has("HYSCMD");
            // TTagRecord has no field for the hysteresis or the parameter id, so these two are
            // read from the row.
            const double hys = row->FieldByName(QStringLiteral("HYS"))->AsFloat();
            const int parameterId = row->FieldByName(QStringLiteral("PARID"))->AsInteger();
            // Escaped once and used twice: as the heading of the form and inside the quoted value
            // of the name input.
            const QString name = HtmlEscape(tag.TagName);
            QString units;
            {
                // The block limits the life of this query: it is gone once the options are
                // collected, before the page text is put together.
                TPageQuery params(PageConnection(context), true);
                params.query->SetSQL(QStringLiteral("SELECT * FROM params ORDER BY UNIT"));
                params.query->Open();
                for (; !params.query->Eof(); params.query->Next()) {
                    const int id = params.query->FieldByName(QStringLiteral("PARID"))->AsInteger();
                    // The option whose id equals the tag's PARID is preselected; when none
                    // matches, a browser shows the first one. The two texts from the database are
                    // filled in last and in one call, so a percent sign in a unit, such as "%1",
                    // is not taken for a place to fill.
                    units +=
                        QStringLiteral("<OPTION VALUE=\"%1\"%2>%3 (%4)\r\n")
                            .arg(id)
                            .arg(id == parameterId ? QStringLiteral(" SELECTED ") : QString())
                            .arg(
                                HtmlEscape(params.query->FieldByName(QStringLiteral("UNIT"))->AsString()),
                                HtmlEscape(params.query->FieldByName(QStringLiteral("PARCODE"))->AsString()));
                }
            }
            // The name is joined with + and not filled in with arg, because a tag name may itself
            // contain a percent sign followed by a digit.
            QString page = QStringLiteral("<table>\r\n<tr><td class=\"TAG\" colspan=\"4\">") + name +
                           QStringLiteral("</td></tr>\r\n");
            page += QStringLiteral(
                "<tr><td class=\"LABEL\" colspan=\"2\" id=\"labtagname\">Tag name</td>"
                "<td class=\"LABEL\" id=\"labunit\">Unit</td><td class=\"BUTTON\">"
                "<button style=\"visibility:hidden;\">Dummy</button></td></tr>\r\n");
            // The arg calls bind to the last literal only, not to the whole sum. Name and units
            // therefore stay untouched by them, and %1 and %2 are the location and tag id of the
            // delete button. Putting parentheses around the sum would change that.
            page +=
                QStringLiteral(
                    "<tr><td class=\"VALUE\" colspan=\"2\"><input class=\"TAGNAME\" id=\"TAGNAME\" "
                    "type=\"text\" value=\"") +
                name + QStringLiteral("\"></td><td class=\"UNIT\"><SELECT class=\"UNITID\" id=\"UNITID\">") +
                units +
                QStringLiteral(
                    "</select></td><td class=\"BUTTON\"><button onClick=\"DeleteTag(%1,%2);\" id=\"btndel\">"
                    "Delete</button></td></tr>\r\n")
                    .arg(location)
                    .arg(tag.TagId);
            // The labels of this row and the inputs of the next one must keep the same order of
            // columns: target, hysteresis, minimum, maximum.
            page +=
                QStringLiteral(
                    "<tr><td class=\"LABEL\" id=\"labtarget\">Target value (setpoint)%1</td>"
                    "<td class=\"LABEL\" id=\"labhys\">%2%3</td>"
                    "<td class=\"LABEL\" id=\"labmin\">Minimum range</td>"
                    "<td class=\"LABEL\" id=\"labmax\">Maximum range</td></tr>\r\n")
                    .arg(mark("TARGETCMD"), showHys ? QStringLiteral("Hysteresis") : QStringLiteral("&nbsp;"),
                         mark("HYSCMD"));
            // The ids of the inputs are the column names in TAGS, whereas the post expects names
            // such as "min" and "lolo"; a renamed id has to be followed up in the page's script.
            page += QStringLiteral(
                        "<tr><td class=\"VALUE\"><input class=\"VALUE\" id=\"TARGET\" type=\"text\" "
                        "value=\"%1\"></td>"
                        "<td class=\"VALUE\"><input class=\"VALUE\" id=\"HYS\" style=\"display:%2;\" "
                        "type=\"text\" value=\"%3\"></td>"
                        "<td class=\"VALUE\"><input class=\"VALUE\" id=\"MINRANGE\" type=\"text\" "
                        "value=\"%4\"></td>"
                        "<td class=\"VALUE\"><input class=\"VALUE\" id=\"MAXRANGE\" type=\"text\" "
                        "value=\"%5\"></td></tr>\r\n")
                        .arg(number(tag.Target), showHys ? QStringLiteral("block") : QStringLiteral("none"),
                             number(hys), number(tag.MinRange), number(tag.MaxRange));
            // The four alarm limits run from the lowest to the highest, unlike the order in which
            // the post writes them. The inputs of the next row follow the same sequence.
            page += QStringLiteral(
                        "<tr><td class=\"LABEL\" id=\"lablolo\">Low-low limit%1</td>"
                        "<td class=\"LABEL\" id=\"lablo\">Low limit%2</td>"
                        "<td class=\"LABEL\" id=\"labhi\">High limit%3</td>"
                        "<td class=\"LABEL\" id=\"labhihi\">High-high limit%4</td></tr>\r\n")
                        .arg(mark("LOLOLIMCMD"), mark("LOLIMCMD"), mark("HILIMCMD"), mark("HIHILIMCMD"));
            page +=
                QStringLiteral(
                    "<tr><td class=\"VALUE\"><input class=\"VALUE\" id=\"LOLOLIM\" type=\"text\" "
                    "value=\"%1\"></td>"
                    "<td class=\"VALUE\"><input class=\"VALUE\" id=\"LOLIM\" type=\"text\" value=\"%2\"></td>"
                    "<td class=\"VALUE\"><input class=\"VALUE\" id=\"HILIM\" type=\"text\" value=\"%3\"></td>"
                    "<td class=\"VALUE\"><input class=\"VALUE\" id=\"HIHILIM\" type=\"text\" "
                    "value=\"%4\"></td></tr>\r\n")
                    .arg(number(tag.LoLoLim), number(tag.LoLim), number(tag.HiLim), number(tag.HiHiLim));
            // The OK button passes only the location and tag id; the values have to be picked up
            // from the inputs by the script. LoadDictionary is called after the table, when the
            // elements it could refer to already exist.
            page += QStringLiteral(
                        "<tr><td class=\"NOTE\" colspan=\"2\" id=\"labnote\">%1</td>"
                        "<td class=\"BUTTON\"><button onClick=\"ChangeSetpoints(%2,%3);\" "
                        "id=\"btnok\">OK</button></td>"
                        "<td class=\"BUTTON\"><button onClick=\"CloseWindow();\" "
                        "id=\"btncancel\">Cancel</button></td></tr>\r\n"
                        "</table>\r\n<script>LoadDictionary();</script>\r\n")
                        .arg(anyCommand ? QStringLiteral("*Values will be synchronized to the DAQ unit")
                                        : QStringLiteral("&nbsp;"))
                        .arg(location)
                        .arg(tag.TagId);
            return page;
        });
}

// Works in two phases. First the right, the seven limits, the hysteresis and the unit are checked
// without writing, so a faulty parameter leaves the tag as it was. Then the limits are written,
// after them the hysteresis, and last the name and unit. A failed write ends the sequence, and the
// steps behind it are skipped.
void HandlePostSetpoints(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                         const TPageValues&) {
    // Declared outside the try block because the catch block needs it too.
    const QString title = QStringLiteral("Post Setpoints");
    try {
        TVardelDatabase* database = PageConnection(context);
        const int tagId = IntParam(request, "tagid");
        std::optional<TPostRefusal> refusal = CheckTagPost(context, request, tagId, TPostRight::Configure);
        // Holds the posted value of kFormLimits[i] at index i.
        double values[std::size(kFormLimits)] = {};
        // All seven limits are required. The loop stops at the first one that is missing or no
        // number, so the refusal names that one; it does not run at all when CheckTagPost has
        // refused.
        for (std::size_t i = 0; i < std::size(kFormLimits) && !refusal; ++i) {
            const std::optional<double> value = NumberParam(request, kFormLimits[i].parameter);
            if (value)
                values[i] = *value;
            else
                refusal = NotANumber(request, kFormLimits[i].parameter);
        }
        // No hysteresis, or one of 0 or less, keeps the stored one.
        std::optional<double> hys;
        // A blank field is told apart from a wrong one: an empty text leaves hys unset, "abc"
        // refuses the whole post, and "-5" is accepted as a number but passed over when writing.
        if (!refusal && !ParamNoCase(request, "hys").trimmed().isEmpty()) {
            hys = NumberParam(request, "hys");
            if (!hys)
                refusal = NotANumber(request, "hys");
        }
        const QString name = ParamNoCase(request, "tagname");
        const int unitId = IntParam(request, "unitid");
        // A unit id that is missing or no number is read as 0, which means that the unit is to
        // stay, so only ids above 0 are looked up.
        if (!refusal && unitId > 0 && !ParameterExists(database, unitId)) {
            refusal =
                TPostRefusal{400, QStringLiteral("There is no unit %1: nothing was changed.").arg(unitId)};
        }
        // With a minimum of 50 and a maximum of 20, or of 50 as well, the maximum becomes 150.
        // This has to happen before the loop, which writes the range ahead of the limits inside
        // it.
        if (!refusal) {
            // A range that is empty or upside down gets a width of 100 above its minimum.
            if (!(values[0] < values[1]))
                values[1] = values[0] + 100;
            // The array order is the write order. LastError is read right after the failed call,
            // before another database call could replace it.
            for (std::size_t i = 0; i < std::size(kFormLimits) && !refusal; ++i) {
                if (!WriteTagLimit(database, tagId, kFormLimits[i].code, values[i])) {
                    refusal = TPostRefusal{
                        500, LoggedFailure(QStringLiteral("The setpoints were not all stored."), database->LastError)};
                }
            }
            if (!refusal && hys && *hys > 0 && !WriteTagLimit(database, tagId, tlHys, *hys)) {
                refusal = TPostRefusal{
                    500, LoggedFailure(QStringLiteral("The hysteresis was not stored."), database->LastError)};
            }
        }
        // The SET list names only what was posted: with the name "Pump" and no unit the statement
        // is "UPDATE tags SET tagName=:tagName WHERE TAGID=:tagID". With neither it would have an
        // empty list and be invalid, hence the condition.
        if (!refusal && (!name.isEmpty() || unitId > 0)) {
            QStringList set;
            if (!name.isEmpty())
                set << QStringLiteral("tagName=:tagName");
            if (unitId > 0)
                set << QStringLiteral("parID=:parID");
            TPageQuery update(database, false);
            update.query->SetSQL(QStringLiteral("UPDATE tags SET ") + set.join(QStringLiteral(", ")) +
                                 QStringLiteral(" WHERE TAGID=:tagID"));
            SetQueryParam(update.query->Parameters, QStringLiteral("tagName"), name, false, 0);
            SetQueryParam(update.query->Parameters, QStringLiteral("parID"), unitId, false, 0);
            SetQueryParam(update.query->Parameters, QStringLiteral("tagID"), tagId, false, 0);
            update.query->ExecSQL();
        }
        ReplyPostOutcome(reply, title, QStringLiteral("The setpoints were stored."), false, refusal);
    } catch (const std::exception& e) {
        ReplyPostOutcome(reply, title, QString(), false,
                         TPostRefusal{500, LoggedFailure(QStringLiteral("The setpoints were not all stored."),
                                                                  QString::fromLocal8Bit(e.what()))});
    }
}

// Reads the limit, writes it and reads it again, so that the reply tells what the database now
// holds and not merely what was posted.
void HandlePostSetpoint(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                        const TPageValues&) {
    const QString title = QStringLiteral("Post Setpoint");
    try {
        TVardelDatabase* database = PageConnection(context);
        const int tagId = IntParam(request, "tagid");
        // A missing action is read as 0, lies below tlTarget and is refused with the other unknown
        // codes.
        const int code = IntParam(request, "action");
        std::optional<TPostRefusal> refusal = CheckTagPost(context, request, tagId, TPostRight::Configure);
        // Parsed here but judged only after the action, so that of two faults the unknown action
        // is the one reported.
        const std::optional<double> value = NumberParam(request, "value");
        // This check also protects the table access in LimitName and must stay ahead of it.
        if (!refusal && (code < tlTarget || code > tlHys)) {
            refusal = TPostRefusal{
                400, QStringLiteral("The action %1 names no limit: nothing was changed.").arg(code)};
        }
        if (!refusal && !value)
            refusal = NotANumber(request, "value");
        QString outcome;
        if (!refusal) {
            const char* column = LimitName(code).column;
            // Has to be read before the write; afterwards LimitOutcome could not tell a changed
            // limit from an unchanged one.
            const double before = StoredLimit(database, tagId, column);
            if (!WriteTagLimit(database, tagId, code, *value)) {
                refusal =
                    TPostRefusal{500, LoggedFailure(QStringLiteral("The limit was not stored."), database->LastError)};
            } else {
                // The second read happens only after a successful write. On a refusal the outcome
                // stays empty.
                outcome = LimitOutcome(code, *value, before, StoredLimit(database, tagId, column));
            }
        }
        ReplyPostOutcome(reply, title, outcome, true, refusal);
    } catch (const std::exception& e) {
        ReplyPostOutcome(reply, title, QString(), true,
                         TPostRefusal{500, LoggedFailure(QStringLiteral("The limit was not stored."),
                                                                  QString::fromLocal8Bit(e.what()))});
    }
}

// No row is deleted: the tag only gets another location. The sole check is CheckTagPost, which
// also receives the 0 that a missing tag id is read as.
void HandlePostDeleteTag(TIdVardelContext& context, const httplib::Request& request, httplib::Response& reply,
                         const TPageValues&) {
    const QString title = QStringLiteral("Post Delete Tag");
    try {
        TVardelDatabase* database = PageConnection(context);
        const int tagId = IntParam(request, "tagid");
        const std::optional<TPostRefusal> refusal =
            CheckTagPost(context, request, tagId, TPostRight::Configure);
        if (!refusal) {
            // The tag keeps its history and comments; the desktop program shows it under Deleted Items.
            TPageQuery update(database, false);
            // The statement overwrites the tag's former location and does not record it anywhere.
            update.query->SetSQL(QStringLiteral("UPDATE TAGS SET LOCID=:locId WHERE tagID=:tagId"));
            SetQueryParam(update.query->Parameters, QStringLiteral("locId"), kDeletedItemsLocation, false, 0);
            SetQueryParam(update.query->Parameters, QStringLiteral("tagId"), tagId, false, 0);
            update.query->ExecSQL();
        }
        ReplyPostOutcome(reply, title, QStringLiteral("The tag was moved to the deleted items."), true,
                         refusal);
    } catch (const std::exception& e) {
        ReplyPostOutcome(reply, title, QString(), true,
                         TPostRefusal{500, LoggedFailure(QStringLiteral("The tag was not deleted."),
                                                                  QString::fromLocal8Bit(e.what()))});
    }
}
