/*
 * Turns a queued task into the bytes, media type, file name and host data that a delivery thread
 * sends. BuildReport reads the report's row with its host and location, loads queries and
 * parameters, writes the report XML into a tree, transforms it with the stylesheet and, if a
 * package member is named, zips the result. Queries live in TBuildResources, which frees them on
 * each way out. Failures end with an empty result and a numbered ErrorText, so the caller needs to
 * look at the result only after true.
 */
#include "reportscheduler/report_builder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryFile>
#include <memory>
#include <stdexcept>

#include "datastore/common/date_time.h"
#include "datastore/common/password_scrambling.h"
#include "reportengine/delivery/report_file_name.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/values/value_format.h"
#include "reportengine/package/package_member.h"
#include "reportengine/parameters/report_parameters.h"
#include "reportengine/stylesheet/large_text.h"
#include "reportengine/stylesheet/report_xml_tree.h"
#include "reportengine/stylesheet/xsl_document.h"
#include "reportengine/stylesheet/xsl_text.h"
#include "reportengine/xml/report_queries.h"
#include "reportengine/xml/report_xml.h"
#include "reportscheduler/report_task.h"

namespace {

// A failure of the build that is not the report XML's or the package's.
class EBuildError : public std::runtime_error {
public:
    // The text is kept as a QString beside the standard message, so the handler can use it without
    // converting it back.
    explicit EBuildError(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// The queries and parameters of one build, freed whatever happens.
struct TBuildResources {
    explicit TBuildResources(TVardelDatabase* database) : database(database) {}
    ~TBuildResources() {
        FreeQuery(database, row);
        FreeQuery(database, ancestors);
        FreeReportQueries(database, queries);
        FreeReportParameters(database, parameters);
    }
    // The pointers stay null until the build reaches the step that creates the query, so an early
    // failure leaves later ones unset.
    TVardelDatabase* database;
    TADOQuery* row = nullptr;
    TADOQuery* ancestors = nullptr;
    TReportQueryList queries;
    TReportParameterList parameters;
};

// Opens the statement on the query; false when it finds no row.
bool OpenRow(TADOQuery* query, const QString& sql) {
    // The same query runs several statements in turn; the previous result is closed first, and its
    // columns can't be read afterwards.
    query->Close();
    query->SetSQL(sql);
    query->Open();
    return !query->Eof();
}

// These three helpers read the current row, so they need an OpenRow that returned true.
QString Text(TADOQuery* query, const char* column) {
    return query->FieldByName(QLatin1String(column))->AsString();
}
int Integer(TADOQuery* query, const char* column) {
    return query->FieldByName(QLatin1String(column))->AsInteger();
}
QByteArray Bytes(TADOQuery* query, const char* column) {
    return query->FieldByName(QLatin1String(column))->AsBytes();
}

// The names of the location's ancestors from the top down, joined by backslashes: the
// path the desktop program's location tree shows above a location. The walk stops at
// the root, at a missing parent, and at a location met before (a parent loop).
QString LocationPathOf(TADOQuery* query, int locationId) {
    QStringList path;
    // The starting location counts as visited, so a location that is its own ancestor ends the
    // walk when the loop comes round to it.
    QSet<int> visited{locationId};
    // A location without a row gives parent 0, and so an empty path.
    int parent = OpenRow(query, QStringLiteral("SELECT PARENTLOCID FROM LOCATIONS WHERE LOCID=%1").arg(locationId))
                     ? Integer(query, "PARENTLOCID")
                     : 0;
    // The tests run in this order, so no statement is sent for a root or for a parent already
    // seen.
    while (parent > 0 && !visited.contains(parent) &&
           OpenRow(query, QStringLiteral("SELECT LOCNAME, PARENTLOCID FROM LOCATIONS WHERE LOCID=%1").arg(parent))) {
        visited.insert(parent);
        // Location 7 under 3 "North" under 1 "Plant" meets North first and Plant second; putting
        // each name in front gives "Plant\North".
        path.prepend(Text(query, "LOCNAME"));
        parent = Integer(query, "PARENTLOCID");
    }
    query->Close();
    return path.join(QLatin1Char('\\'));
}

// Packs the report text as the one new member of a zip file (a copy of the template
// when there is one) and reads the zip back.
bool Pack(const QByteArray& text, const QString& member, const QByteArray& packageTemplate, QByteArray& zip) {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/jrtXXXXXX.zip"));
    if (!file.open()) {
        return false;
    }
    // Closing keeps the file on disk under its name, so the package writer can open it; the file
    // is removed when this object goes out of scope.
    file.close();
    if (!WritePackageMember(file.fileName(), member, text, packageTemplate)) {
        return false;
    }
    QFile packed(file.fileName());
    if (!packed.open(QIODevice::ReadOnly)) {
        return false;
    }
    zip = packed.readAll();
    // readAll returns what it got even after a read error, so the error state decides.
    return packed.error() == QFile::NoError;
}

}  // namespace

bool BuildReport(TVardelDatabase* database, TReportTask& task, TDateTime now, TBuiltReport& built) {
    built.Clear();
    TBuildResources resources(database);
    try {
        resources.row = NewQuery(database, true);
        TADOQuery* row = resources.row;
        // The location is part of the condition, so a report moved to another location since it
        // was queued isn't found and the task fails.
        if (!OpenRow(row, QStringLiteral("SELECT * FROM reports, locations, reportHosts WHERE "
                                         "reportHosts.hostID=reports.hostID AND locations.locID=reports.locID "
                                         "AND reportID=%1 AND reports.LOCID=%2")
                              .arg(task.ReportId)
                              .arg(task.LocationId))) {
            throw EBuildError(QStringLiteral("Report %1 not found: the report, its location or its host was "
                                             "deleted or changed")
                                  .arg(task.ReportId));
        }
        const int linkId = Integer(row, "linkID");
        // Report 40 with linkID 12 uses the queries and stylesheet of report 12; with linkID 0 it
        // uses its own. The parameters are loaded with both numbers.
        const int definitionId = linkId >= 1 ? linkId : task.ReportId;
        if (!LoadReportQueries(database, definitionId, resources.queries)) {
            throw EBuildError(database->LastError);
        }
        if (!LoadReportParameters(database, task.ReportId, definitionId, resources.parameters, false)) {
            throw EBuildError(database->LastError);
        }
        QString address = Text(row, "HOSTADR");
        // One trailing backslash is cut. An address of just "\" becomes empty and is refused
        // below.
        if (address.endsWith(QLatin1Char('\\'))) {
            address.chop(1);
        }
        if (address.isEmpty()) {
            throw EBuildError(QStringLiteral("The report host has no address"));
        }
        built.HostAddress = address;
        built.UserName = Text(row, "USERNAME");
        built.UserCode = Text(row, "USERCODE");
        built.UserPsw = UnscramblePassword(Text(row, "USERPSW"));
        const QString locationCode = Text(row, "loccode");
        // A second query walks the locations, because the report's row must stay open for the
        // columns read further down.
        resources.ancestors = NewQuery(database, true);
        const QString locationPath = LocationPathOf(resources.ancestors, task.LocationId);

        // The report XML is built as the stylesheet's input tree straight away: nothing
        // else needs its text.
        TReportXmlTree xml;
        // Name, description, size and display mode come from the report's own row, even when it
        // links to another definition.
        if (!WriteReportXml(database, xml, task.LocationId, task.StartTime, task.NextStartTime, 0, 0,
                            resources.queries, task.ReportName, Text(row, "locname"), locationPath,
                            Text(row, "reportdescription"), resources.parameters, Integer(row, "width"),
                            Integer(row, "height"), Integer(row, "displaymode"), 15, nullptr,
                            &xml.Sections())) {
            // Returns directly instead of throwing, so that the text keeps its "2. " prefix rather
            // than the "3. " of the handlers.
            task.ErrorText = QStringLiteral("2. ") + database->LastError;
            built.Clear();
            return false;
        }
        // For a linked report the query moves to the definition's row. Whatever is needed from the
        // report's own row, its host or its location must have been read before this point.
        if (definitionId != task.ReportId &&
            !OpenRow(row, QStringLiteral("SELECT * FROM reports WHERE reportID=%1").arg(definitionId))) {
            throw EBuildError(QStringLiteral("Linked report %1 not found").arg(definitionId));
        }
        built.ContentType = Text(row, "contenttype");
        const QString member = Text(row, "filenameinpackage");
        const QByteArray stylesheetBytes = LoadXslFromStream(database, Bytes(row, "reportFile"), resources.parameters);
        // The template is fetched only when a member name asks for a package.
        const QByteArray packageTemplate = member.isEmpty() ? QByteArray() : Bytes(row, "packagetemplate");
        row->Close();

        TXslDocument stylesheet;
        QByteArray text;
        // A text that is only packed stays where large texts are cheap (see TLargeText).
        TLargeText textToPack;
        // A package member needs the transformed text only as input for the zip, so it goes to
        // textToPack; otherwise the text itself becomes the report.
        if (!stylesheet.Load(stylesheetBytes) ||
            !(member.isEmpty() ? stylesheet.Transform(xml, text, true) : stylesheet.Transform(xml, textToPack, true))) {
            throw EBuildError(stylesheet.ErrorText());
        }
        // A media type stored with the definition wins; the stylesheet is asked only when that
        // column is empty.
        if (built.ContentType.isEmpty()) {
            built.ContentType = GetXslMediaType(database, stylesheet);
        }
        if (member.isEmpty()) {
            built.Report = std::move(text);
        } else if (!Pack(textToPack.View(), member, packageTemplate, built.Report)) {
            task.ErrorText = QStringLiteral("Failed to pack report!");
            built.Clear();
            return false;
        } else {
            built.Packed = true;
        }
        // The name is made from the task's own settings and period and the report's own location
        // code, so a linked definition has no influence on it.
        built.FileName = ReportFileName(task.FileNamePrefix, task.FileNameFormat, task.FileNameTrail, task.FileNameMode,
                                        now, task.StartTime, task.NextStartTime, locationCode);
        return true;
    } catch (const EBuildError& e) {
        // This handler has to stand before the one for std::exception, which would also catch
        // EBuildError.
        task.ErrorText = QStringLiteral("3. ") + e.text;
    } catch (const EDatabaseError& e) {
        task.ErrorText = QStringLiteral("3. ") + e.Message();
    } catch (const std::exception& e) {
        task.ErrorText = QStringLiteral("3. ") + QString::fromUtf8(e.what());
    }
    // Host data and credentials may already be filled in when a later step fails, so they are
    // cleared as well.
    built.Clear();
    return false;
}
