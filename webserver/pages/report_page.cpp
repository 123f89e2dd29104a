/*
 * Builds a report and sends it either as its raw XML or transformed by its stylesheet into the
 * finished document. Both handlers limit the period and call PrepareReport, which loads the report
 * into a TReportBuild, checks the user's right and produces the XML; the returned TBuild value
 * picks the reply. The page handler then transforms the XML, points chart pictures in HTML at this
 * server, packs the result when the definition asks for it and sets the headers. Failure details
 * are handed to LoggedFailure, whose result is what the client gets.
 */
#include "webserver/pages/report_page.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <memory>
#include <stdexcept>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "reportengine/package/package_member.h"
#include "reportengine/parameters/report_parameters.h"
#include "reportengine/stylesheet/chart_pictures.h"
#include "reportengine/stylesheet/xsl_document.h"
#include "reportengine/stylesheet/xsl_text.h"
#include "reportengine/xml/report_definition.h"
#include "reportengine/xml/report_queries.h"
#include "reportengine/xml/report_xml.h"
#include "webserver/core/log_file.h"
#include "webserver/core/escaping.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/server_properties.h"
#include "webserver/pages/content_type_extension.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/picture_params.h"
#include "webserver/pages/request_params.h"
#include "webserver/pages/tag_record.h"

namespace {

// How far the preparation came: no report asked for, no such report, no right to see it, a failure
// whose reason is read from the database's LastError, or XML ready to use.
enum class TBuild { Empty, Missing, Hidden, Failed, Built };

// What both pages prepare: the report's row and, when it exists and the user may see
// it, its XML. The queries and parameters are freed on every way out.
struct TReportBuild {
    // The connection is borrowed and must outlive this object, because the destructor needs it to
    // free the lists.
    explicit TReportBuild(TVardelDatabase* database) : database(database) {}
    ~TReportBuild() {
        FreeReportQueries(database, queries);
        FreeReportParameters(database, parameters);
    }
    TVardelDatabase* database;
    int reportId = 0;
    // The report whose queries and stylesheet are used. It differs from reportId when the row
    // refers to another report's definition.
    int definitionId = 0;
    TReportRow row;
    TReportQueryList queries;
    TReportParameterList parameters;
    QByteArray xml;
};

// Fills build step by step and stops at the first obstacle. Exceptions from the XML builder are
// turned into Failed; those from earlier steps pass through to the caller.
TBuild PrepareReport(TIdVardelContext& context, TDateTime start, TDateTime end, const httplib::Request& request,
                     TReportBuild& build) {
    build.reportId = IntParam(request, "itemid");
    const int groupBy = IntParam(request, "groupby");
    const int viewMode = IntParam(request, "viewmode");
    if (build.reportId < 1) return TBuild::Empty;
    TVardelDatabase* database = build.database;
    if (!ReadReportRow(database, build.reportId, build.row)) return TBuild::Missing;
    build.definitionId = build.row.DefinitionId(build.reportId);
    if (!LoadReportQueries(database, build.definitionId, build.queries)) return TBuild::Failed;
    LoadReportParameters(database, build.reportId, build.definitionId, build.parameters, false);
    // Checked before the XML is built, so a report the user may not see never gets as far as
    // reading its data.
    if (!CheckDisplayRight(context, build.row.LocId, build.row.DisplayRight, kPasserByGroup)) return TBuild::Hidden;

    // "Plant A\Pump 3": the location is the last part, its path what comes before. A
    // plain name takes the path of its ancestors, as the scheduled report shows it.
    const QString name = context.SessionSave->LocationName(build.row.LocId);
    // Without a backslash this is -1, and mid(slash + 1) below then takes the whole name. For
    // "Plant A\Pump 3" it is 7, giving the path "Plant A" and the name "Pump 3".
    const int slash = name.lastIndexOf(QLatin1Char('\\'));
    const QString path = slash >= 0 ? name.left(slash) : context.SessionSave->LocationPath(build.row.LocId);
    // Empty unless the request's Referer names this same host.
    database->RootUrl = CheckedRootUrl(request);

    // The session is held only to copy what the report needs of it: a long report must
    // not keep the session's other requests (other tabs) waiting.
    std::vector<TLocationRight> rights;
    int locationRight = 0;
    {
        // The result can be null, in which case no rights are copied and the mask stays 0. Unlock
        // is called either way.
        TVardelSession* session = context.SessionSave->Lock();
        // Copying can throw, for instance when memory runs out. The lock must be released then
        // too, or other requests of the session would wait for it.
        try {
            if (session) {
                if (!context.IsAdministrator) {
                    for (const auto& entry : session->Locations) {
                        // Copied by value, so the entries stay valid after the session is unlocked
                        // and may change.
                        if (entry) rights.push_back(*entry);
                    }
                }
                locationRight = session->RightsMask(build.row.LocId);
            }
        } catch (...) {
            context.SessionSave->Unlock();
            throw;
        }
        context.SessionSave->Unlock();
    }
    QList<TLocationRight*> rightsList;
    // The pointers are taken once the vector is complete, because adding to it could move its
    // elements. The vector must also live until the XML is built.
    for (TLocationRight& entry : rights) rightsList.append(&entry);
    try {
        // An administrator is passed as a null list, which differs from an empty one: that belongs
        // to a user without rights on any location.
        if (!BuildReportXml(database, build.xml, build.row.LocId, start, end, groupBy, viewMode, build.queries,
                            build.row.Name, name.mid(slash + 1), path,
                            build.row.Description, build.parameters, build.row.Width, build.row.Height,
                            build.row.DisplayMode, locationRight, context.IsAdministrator ? nullptr : &rightsList)) {
            return TBuild::Failed;
        }
    } catch (const std::exception& e) {
        // Stored where the callers look for the reason of a Failed result, so both kinds of
        // failure are reported alike.
        database->LastError = QString::fromLocal8Bit(e.what());
        return TBuild::Failed;
    }
    return TBuild::Built;
}

// Points the chart pictures of the stylesheet at this server's chart picture page, with
// the report request's own parameters (its period), escaped for the attribute. Throws
// when the stylesheet asks for more or larger pictures than a report may.
void RewriteChartPictures(const TXslDocument& stylesheet, const httplib::Request& request, QString& result) {
    const QList<TChartPicture> pictures = ChartPicturesOf(stylesheet);
    // Outside the try block on purpose of its effect: this exception must reach the caller and
    // stop the report, while a failure during the replacing below leaves the remaining pictures as
    // they were.
    if (QString error; !ChartPicturesWithinBounds(pictures, error)) throw std::runtime_error(error.toStdString());
    try {
        const QString parameters = RawParameterText(request);
        for (const TChartPicture& picture : pictures) {
            // The parameters are inserted last because they may hold percent codes such as %20,
            // which a later arg call would take for a place marker. A picture without a size of
            // its own gets 640 by 480.
            const QString target = HtmlEscape(QStringLiteral("chart.jpg?itemid=%1&width=%2&height=%3&%4")
                                                  .arg(picture.ChartId)
                                                  .arg(picture.HasWidth ? picture.Width : 640)
                                                  .arg(picture.HasHeight ? picture.Height : 480)
                                                  .arg(parameters));
            // The result may hold the src as written or with its ampersands escaped.
            result.replace(HtmlEscape(picture.Source), target, Qt::CaseInsensitive);
            result.replace(picture.Source, target, Qt::CaseInsensitive);
        }
    } catch (...) {
    }
}

// A file name for a header line: no quotes, no control characters.
QString HeaderFileName(const QString& name) {
    QString clean;
    for (const QChar c : name) {
        // The backslash goes as well, since it starts an escape inside a quoted header value. A
        // name like Pump "A\B" becomes Pump AB, and a line break cannot end the header early.
        if (c.unicode() >= 0x20 && c != QLatin1Char('"') && c != QLatin1Char('\\') && c.unicode() != 0x7F) clean += c;
    }
    return clean;
}

// The result packed as the member of a zip package (a copy of the template when there
// is one), written in the server's temporary folder and removed again.
QByteArray PackReport(const TIdVardelContext& context, const QString& member, const QByteArray& content,
                      const QByteArray& packageTemplate) {
    const QString folder = context.Properties->WebDataFolder + QStringLiteral("/../tempdata");
    QDir().mkpath(folder);
    // A name of its own for every request; removed however the packing ends.
    const QString name = QDir(folder).filePath(
        QStringLiteral("tmp%1.rpt").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // Declared before the QFile below, so it is destroyed after it: the file is closed by the time
    // it is removed, which Windows requires.
    struct TRemove {
        QString path;
        ~TRemove() { QFile::remove(path); }
    } remove{name};
    QString error;
    if (!WritePackageMember(name, member, content, packageTemplate, &error)) {
        throw std::runtime_error(("The report cannot be packed: " + error).toStdString());
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("The package file cannot be read");
    return file.readAll();
}

// The length is given explicitly, so zero bytes, as in a zip package, do not cut the body short.
void SetBody(httplib::Response& reply, const QByteArray& bytes) {
    reply.body.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

QString RootUrlOf(const QString& url) {
    const QString text = url.trimmed();
    const int scheme = text.indexOf(QLatin1String("://"));
    // The search starts behind "://", whose own slashes would otherwise end the result at
    // "http:/".
    const int slash = text.indexOf(QLatin1Char('/'), scheme >= 0 ? scheme + 3 : 0);
    return slash < 0 ? text : text.left(slash + 1);
}

QString CheckedRootUrl(const httplib::Request& request) {
    const QString root = RootUrlOf(QString::fromStdString(request.get_header_value("Referer")));
    const int scheme = root.indexOf(QLatin1String("://"));
    if (scheme < 0) return QString();
    QString host = root.mid(scheme + 3);
    // The Host header has no trailing slash, so it is taken off for the comparison. A port stays
    // in and must match too: "srv" and "srv:8080" differ.
    if (host.endsWith(QLatin1Char('/'))) host.chop(1);
    const QString own = QString::fromStdString(request.get_header_value("Host")).trimmed();
    const QString protocol = root.left(scheme).toLower();
    if (own.isEmpty() || host.compare(own, Qt::CaseInsensitive) != 0 ||
        (protocol != QLatin1String("http") && protocol != QLatin1String("https"))) {
        return QString();
    }
    return root;
}

void ServeReportXml(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd,
                    const httplib::Request& request, httplib::Response& reply) {
    // A report reads every row of its period: the period is bounded as a picture's is.
    if (periodStart > 0 && periodEnd > periodStart) periodStart = BoundedPeriodStart(context, periodStart, periodEnd);
    // The message names tables and columns: it goes to the log, the client gets the code.
    const auto fail = [&reply](const QString& code, const QString& message) {
        // Keeps the error in XML form, so a client that parses the reply finds an error element
        // where the report would be. The code alone also becomes the reason phrase.
        reply.status = 500;
        SetNoCacheForm(reply, "text/xml");
        reply.reason = code.trimmed().toStdString();
        reply.body = (QStringLiteral("<?xml version=\"1.0\"?><report><error>") +
                      XmlEscape(LoggedFailure(code + QStringLiteral(" The report could not be built."), message)) +
                      QStringLiteral("</error></report>"))
                         .toStdString();
    };
    try {
        TReportBuild build(PageConnection(context));
        // The build lives inside this try block, so its lists are freed before the handler below
        // runs.
        switch (PrepareReport(context, periodStart, periodEnd, request, build)) {
        case TBuild::Empty:
            SetNoCacheForm(reply, "text/xml");
            reply.body = "<?xml version=\"1.0\"?><report/>";
            return;
        case TBuild::Missing: return ReplyError(reply, 404, QStringLiteral("E018. The report does not exist"));
        case TBuild::Hidden: return ReplyError(reply, 403, QStringLiteral("E018. The report is not available"));
        case TBuild::Failed: return fail(QStringLiteral("E018."), build.database->LastError);
        case TBuild::Built:
            SetNoCacheForm(reply, "text/xml");
            SetBody(reply, build.xml);
            return;
        }
    } catch (const std::exception& e) {
        fail(QStringLiteral("E019."), QString::fromLocal8Bit(e.what()));
    }
}

void ServeReportPage(TIdVardelContext& context, TDateTime periodStart, TDateTime periodEnd,
                     const httplib::Request& request, httplib::Response& reply) {
    // A report reads every row of its period: the period is bounded as a picture's is.
    if (periodStart > 0 && periodEnd > periodStart) periodStart = BoundedPeriodStart(context, periodStart, periodEnd);
    try {
        // Kept until the reply is complete, because the stylesheet is loaded with the parameters
        // this object owns.
        TReportBuild build(PageConnection(context));
        switch (PrepareReport(context, periodStart, periodEnd, request, build)) {
        case TBuild::Empty:
            SetNoCacheForm(reply, "text/html");
            reply.body = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"content.css\"></head>"
                         "<body></body></html>";
            return;
        case TBuild::Missing: return ReplyError(reply, 404, QStringLiteral("E018. The report does not exist"));
        case TBuild::Hidden:
            // The body is cleared after ReplyError, which leaves the status without any text for
            // the user.
            ReplyError(reply, 500, QString());
            reply.body.clear();
            return;
        case TBuild::Failed:
            return ReplyError(reply, 500,
                              LoggedFailure(QStringLiteral("E018. The report could not be built."),
                                            build.database->LastError));
        case TBuild::Built: break;
        }
        // Starts as the report's own row and is read anew when the definition belongs to another
        // report. Content type, stylesheet and package come from here, while the file name further
        // down keeps the report's own name.
        TReportRow definition = build.row;
        if (build.definitionId != build.reportId && !ReadReportRow(build.database, build.definitionId, definition)) {
            throw std::runtime_error("The report's definition does not exist");
        }
        QString contentType = definition.ContentType;
        const QString extension = ExtensionOfContentType(build.database, contentType);

        TXslDocument stylesheet;
        // The parameters take part in loading the stylesheet, not just in building the XML.
        if (!stylesheet.Load(LoadXslFromStream(build.database, definition.Stylesheet, build.parameters))) {
            throw std::runtime_error(stylesheet.ErrorText().toStdString());
        }
        QByteArray transformed;
        if (!stylesheet.Transform(build.xml, transformed)) throw std::runtime_error(stylesheet.ErrorText().toStdString());
        // A content type set in the definition wins; the stylesheet is asked when there is none.
        if (contentType.isEmpty()) contentType = GetXslMediaType(build.database, stylesheet);
        // Matches text/html as well as application/xhtml+xml. Other results skip the conversion to
        // text and back, which could damage bytes that are not UTF-8.
        if (contentType.contains(QLatin1String("html"))) {
            QString result = QString::fromUtf8(transformed);
            RewriteChartPictures(stylesheet, request, result);
            transformed = result.toUtf8();
        }
        QByteArray body = transformed;
        // A member name in the definition means the result is delivered inside a package; the
        // template may be empty.
        if (!definition.PackageMember.isEmpty()) {
            body = PackReport(context, definition.PackageMember, transformed, definition.PackageTemplate);
        }

        // set_header adds to the headers and does not replace them, so values set earlier would
        // otherwise be sent twice.
        for (const char* name : {"Expires", "Cache-Control", "Content-Type", "Content-Disposition"}) reply.headers.erase(name);
        reply.set_header("Expires", "Sun, 31 Dec 1899 00:00:00 GMT");
        // In HTTP/1.1 max-age takes precedence over Expires, so a copy may be reused for four
        // seconds; older caches see a date long past.
        reply.set_header("Cache-Control", "max-age=4, must-revalidate");
        const std::string type = SafeHeaderValue(contentType);
        reply.set_header("Content-Type", type.empty() ? "application/octet-stream" : type);
        // A content type that contains "attachment" serves as the disposition too. Otherwise the
        // report is shown inline under its own name with the extension found for its type.
        if (contentType.contains(QLatin1String("attachment"))) {
            if (!type.empty()) reply.set_header("Content-Disposition", type);
        } else {
            // Both texts go into one arg call, which replaces them together: a report name that
            // itself contains %2 stays as it is.
            reply.set_header("Content-Disposition",
                             SafeHeaderValue(QStringLiteral("inline; filename=\"%1%2\"")
                                                 .arg(HeaderFileName(build.row.Name), HeaderFileName(extension))));
        }
        // Set last, once loading, transforming and packing have succeeded, so the report's bytes
        // are never paired with an error status.
        SetBody(reply, body);
    } catch (const std::exception& e) {
        ReplyError(reply, 500,
                   LoggedFailure(QStringLiteral("E019. The report could not be built."), QString::fromLocal8Bit(e.what())));
    }
}
