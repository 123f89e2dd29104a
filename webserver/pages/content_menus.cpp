/*
 * Writes the charts menu and the reports menu with one shared routine, steered by a constant
 * record for each. The routine runs the record's query for the location, drops the rows that
 * belong on the map or are hidden from the user, and turns the rest into options of a drop-down
 * list. For reports it collects the file extensions in the same pass, so that list and extensions
 * keep the same order. The reply is filled only once the page is complete; an exception before
 * that gives an error reply with the menu's own code.
 */
#include "webserver/pages/content_menus.h"

#include <stdexcept>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/escaping.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/pages/content_type_extension.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/tag_record.h"

namespace {

// What tells the two menus apart.
struct TMenuKind {
    const char* Title;
    // Must take the parameter :locId and return DisplayMode and DisplayRight besides the columns
    // named below, as ServeMenu reads them by name.
    const char* Sql;
    const char* IdColumn;
    const char* NameColumn;
    const char* DescriptionColumn;
    // The ContentType column is read only when this is set, so a query without it must leave this
    // false.
    bool WithExtensions;
    // Ends with a point and a space because the exception's text is joined directly to it.
    const char* FailureCode;
};

// The values are matched to the fields by position, so a field added to the struct needs its value
// at the same place in both records.
const TMenuKind kChartsMenu = {"CHARTS MENU",
                               "SELECT * FROM charts WHERE locID=:locId\nORDER BY ordernr, chartName",
                               "ChartID",
                               "ChartName",
                               "ChartDescription",
                               false,
                               "E015. "};
const TMenuKind kReportsMenu = {"REPORTS MENU",
                                "SELECT * FROM reports WHERE locID=:locId\nORDER BY ordernr,reportName",
                                "ReportID",
                                "ReportName",
                                "ReportDescription",
                                true,
                                "E016. "};

void ServeMenu(const TMenuKind& kind, TIdVardelContext& context, httplib::Response& reply, int locationId) {
    try {
        TVardelDatabase* database = PageConnection(context);
        QString page = QStringLiteral("<!DOCTYPE html><html>\r\n<head>\r\n<title>%1</title>\r\n")
                           .arg(QLatin1String(kind.Title)) +
                       QStringLiteral(
                           "<script src=\"common.js\" type=\"text/javascript\"></script>\r\n"
                           "<script src=\"contentmenu.js\" type=\"text/javascript\"></script>\r\n"
                           "<link rel=\"stylesheet\" type=\"text/css\" href=\"contentmenu.css\">\r\n"
                           "</head>\r\n<body>\r\n<table cellspacing=\"0px\" cellpadding=\"0px\" ><tr><td>");
        // Options and extensions are gathered apart because they go to different places in the
        // page: the list element and the script after it.
        QString options;
        QString extensions;
        int listed = 0;
        {
            TPageQuery items(database, false);
            items.query->SetSQL(QLatin1String(kind.Sql));
            SetQueryParam(items.query->Parameters, QStringLiteral("locId"), locationId, false, 0);
            items.query->Open();
            for (; !items.query->Eof(); items.query->Next()) {
                // Fields are looked up by name because the queries select all columns, whose order
                // depends on the table.
                auto field = [&items](const char* name) {
                    return items.query->FieldByName(QLatin1String(name));
                };
                // Items shown as instruments on the map page are not offered here.
                if (field("DisplayMode")->AsInteger() != 0)
                    continue;
                if (!CheckDisplayRight(context, locationId, field("DisplayRight")->AsInteger(), kMapGroup))
                    continue;
                options += QStringLiteral("<OPTION VALUE=\"%1\"").arg(field(kind.IdColumn)->AsInteger());
                // The first entry that passes both checks is preselected, which may not be the
                // first row of the query.
                if (listed == 0)
                    options += QStringLiteral(" SELECTED ");
                options += QLatin1Char('>') + HtmlEscape(field(kind.NameColumn)->AsString());
                const QString description = field(kind.DescriptionColumn)->AsString();
                if (!description.isEmpty())
                    options += QStringLiteral(" (") + HtmlEscape(description.trimmed()) + QLatin1Char(')');
                options += QStringLiteral("\r\n");
                // Runs only for rows that were also given an option, so entry n of the array
                // belongs to option n. A new filter must come before both. The lookup uses the
                // connection while the item query is still open on it.
                if (kind.WithExtensions) {
                    extensions +=
                        QLatin1Char('"') +
                        JsEscape(ExtensionOfContentType(database, field("ContentType")->AsString())) +
                        QStringLiteral("\",");
                }
                // Counted last, since the test for the preselected entry above needs the number of
                // entries before this one.
                ++listed;
            }
        }
        if (listed > 0) {
            // A single item leaves nothing to choose, so the list is shown disabled. Without items
            // there is no list, but the script below is still written.
            page += QStringLiteral("<select ") + (listed == 1 ? QStringLiteral("disabled") : QString()) +
                    QStringLiteral(" id=\"itemlist\" onchange=\"ShowContent();\">\r\n") + options +
                    QStringLiteral("</select>");
        }
        page += QStringLiteral("</td></tr></table>\r\n");
        if (kind.WithExtensions) {
            // Each extension ends with a comma, and the empty string closes the row: two reports
            // give new Array(".pdf",".htm",""), none gives new Array(""). The array is defined
            // before ShowContent is called.
            page += QStringLiteral("<script>\r\nvar aFileExtensions = new Array(") + extensions +
                    QStringLiteral("\"\");\r\nShowContent();</script>");
        } else {
            page += QStringLiteral("<script>ShowContent();</script>");
        }
        page += QStringLiteral("</body>\r\n</html>");
        SetNoCacheForm(reply);
        reply.body = page.toStdString();
    } catch (const std::exception& e) {
        ReplyError(reply, 500, QLatin1String(kind.FailureCode) + QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace

void ServeChartsMenu(TIdVardelContext& context, const httplib::Request&, httplib::Response& reply,
                     const TPageValues& values) {
    ServeMenu(kChartsMenu, context, reply, values.LocId);
}

void ServeReportsMenu(TIdVardelContext& context, const httplib::Request&, httplib::Response& reply,
                      const TPageValues& values) {
    ServeMenu(kReportsMenu, context, reply, values.LocId);
}
