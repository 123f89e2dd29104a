/*
 * Turns a stored report into an output file. RenderReport reads the report's rows, writes their
 * data to an XML file and passes that file with the definition's stylesheet to RenderReportOutput,
 * which transforms it, settles the file extension, draws chart pictures for HTML and writes the
 * result. TReportRenderContext carries the window's state through both, so neither touches the
 * form. Failures come back as false with a text in the error argument, which has to be empty on
 * entry to RenderReportOutput.
 */
#include "desktop/content/reports/report_render.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query_error.h"
#include "desktop/content/common/work_file.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "reportengine/charts/chart_render.h"
#include "reportengine/package/content_extension.h"
#include "reportengine/package/package_member.h"
#include "reportengine/parameters/report_parameters.h"
#include "reportengine/stylesheet/chart_pictures.h"
#include "reportengine/stylesheet/xsl_document.h"
#include "reportengine/stylesheet/xsl_text.h"
#include "reportengine/xml/report_definition.h"
#include "reportengine/xml/report_queries.h"
#include "reportengine/xml/report_xml.h"

namespace {

// True when the text is a page: its markup, after a byte-order mark, an XML declaration
// and comments, starts with a document type or root element "html".
bool IsHtmlPageText(QStringView text) {
    // Enough of the start to pass a declaration, comments and a document type.
    QString head = text.left(4096).toString();
    // The dot also matches line breaks, so a comment may span lines, and ".*?" ends it at the
    // first "-->". From "<?xml version="1.0"?> <!-- a --> <html>" just "<html>" is left.
    static const QRegularExpression prolog(QStringLiteral("^(\\s|<\\?xml[^>]*\\?>|<!--.*?-->)*"),
                                           QRegularExpression::DotMatchesEverythingOption);
    // "\s" does not match the byte-order mark, so left in place it would stop both patterns at the
    // first character.
    if (head.startsWith(QChar(0xFEFF))) {
        head.remove(0, 1);
    }
    head.remove(prolog);
    // The character after the name must be white space or ">", so "<html lang=" and "<!DOCTYPE
    // html>" pass while "<htmlx>" does not.
    static const QRegularExpression page(QStringLiteral("^<(!doctype\\s+html|html)[\\s>]"),
                                         QRegularExpression::CaseInsensitiveOption);
    return page.match(head).hasMatch();
}

// What one rendering holds, freed on every way out.
struct TRenderResources {
    explicit TRenderResources(TVardelDatabase* database) : database(database) {}
    // The queries and parameters are freed through the database, which therefore has to outlive
    // this object.
    ~TRenderResources() {
        FreeReportQueries(database, queries);
        FreeReportParameters(database, parameters);
    }
    TVardelDatabase* database;
    TReportQueryList queries;
    TReportParameterList parameters;
};

struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// An empty file and a failed open both give an empty array; the error text tells them apart.
QByteArray ReadFile(const QString& fileName, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The report data %1 cannot be read: %2").arg(fileName, file.errorString());
        return QByteArray();
    }
    return file.readAll();
}

// Points the src of the stylesheet's chart pictures at their files, then renders them.
// Longer sources are replaced first, so that one that holds another ("img/chart.jpg?
// chartid=2&x=1" holds "chart.jpg?chartid=2") is not cut up by the shorter one. A
// picture that fails ends the rendering.
void RenderChartPictures(const TReportRenderContext& context, int reportId, const QList<TChartPicture>& pictures,
                         QString& output) {
    QList<const TChartPicture*> longestFirst;
    for (const TChartPicture& picture : pictures) {
        longestFirst.append(&picture);
    }
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const auto* a, const auto* b) { return a->Source.size() > b->Source.size(); });
    for (const TChartPicture* picture : longestFirst) {
        // The name in the page and the name of the drawn file come from the same function with the
        // same arguments, so they match.
        const QString fileName = ReportChartPictureName(context.picturePrefix, reportId, picture->Position);
        // The transformation may write "&" of an attribute as "&amp;".
        output.replace(QString(picture->Source).replace(QLatin1String("&"), QLatin1String("&amp;")), fileName,
                       Qt::CaseInsensitive);
        // With "&" in the source, this catches the places where it was left unescaped; without
        // one, the first replacement has already done the work.
        output.replace(picture->Source, fileName, Qt::CaseInsensitive);
    }
    for (const TChartPicture& picture : pictures) {
        if (!RenderChartToJpeg(context.database, context.locationId, context.periodStart, context.periodEnd,
                               picture.ChartId,
                               ReportChartPictureName(context.picturePrefix, reportId, picture.Position),
                               picture.Width, picture.Height)) {
            // The caller gets no failure: the page is still written, with the picture names
            // already put in.
            return;
        }
    }
}

}  // namespace

TReportRenderContext ReportRenderContextOf(const TVardelMainForm& form) {
    TReportRenderContext context;
    context.database = form.database.get();
    context.locationId = form.currentLocationId;
    context.periodStart = form.startOfPeriod;
    context.periodEnd = form.endOfPeriod;
    context.groupBy = form.groupBy;
    context.viewMode = form.viewmode;
    context.title = form.TitleLabel->text();
    context.locationPath = form.locationPath;
    context.roleFlags = form.roleFlags;
    // The list is borrowed from the form, so the context must not outlive it.
    context.locationRights = form.canEdit ? nullptr : &form.locationRights;
    context.picturePrefix = WorkFolder() + BaseName;
    return context;
}

// Prefix "w/vd", report 12 and position 3 give "w/vdChart_12_3.jpg".
QString ReportChartPictureName(const QString& picturePrefix, int reportId, int position) {
    return QStringLiteral("%1Chart_%2_%3.jpg").arg(picturePrefix).arg(reportId).arg(position);
}

bool RenderReport(const TReportRenderContext& context, int reportId, const QString& dataFile, QString& outputFile,
                  bool& usesParseXml, bool& edgeModeAllowed, QString& error) {
    if (reportId <= 0) {
        error = QStringLiteral("No report is chosen");
        return false;
    }
    TWaitCursor waiting;
    TVardelDatabase* database = context.database;
    // Declared outside the try block, so the lists are freed after a return as well as after an
    // exception.
    TRenderResources made(database);
    try {
        TReportRow row;
        if (!ReadReportRow(database, reportId, row)) {
            error = QStringLiteral("The report %1 does not exist").arg(reportId);
            return false;
        }
        // A linked report draws on two rows: name, description, size and display mode come from
        // its own row, while queries, stylesheet, content type and package come from the
        // definition. For report 12 defined by 5, the queries loaded below are those of 5.
        const int definitionId = row.DefinitionId(reportId);
        // The "||" stops at the first load that fails, so LastError belongs to that one.
        if (!LoadReportQueries(database, definitionId, made.queries) ||
            !LoadReportParameters(database, reportId, definitionId, made.parameters, false)) {
            error = database->LastError;
            return false;
        }
        if (!WriteReportXmlFile(database, dataFile, context.locationId, context.periodStart, context.periodEnd,
                                context.groupBy, context.viewMode, made.queries, row.Name, context.title,
                                context.locationPath, row.Description, made.parameters, row.Width, row.Height,
                                row.DisplayMode, context.roleFlags, context.locationRights)) {
            error = database->LastError;
            return false;
        }
        TReportRow definition = row;
        if (definitionId != reportId && !ReadReportRow(database, definitionId, definition)) {
            error = QStringLiteral("The definition %1 of report %2 does not exist").arg(definitionId).arg(reportId);
            return false;
        }
        TReportOutputSource source;
        source.DataFile = dataFile;
        source.Stylesheet = LoadXslFromStream(database, definition.Stylesheet, made.parameters);
        source.ContentType = definition.ContentType;
        source.PackageMember = definition.PackageMember;
        source.PackageTemplate = definition.PackageTemplate;
        source.ReportId = reportId;
        TReportOutput output;
        const bool rendered = RenderReportOutput(context, source, outputFile, output, error, kWorkFileAttempts);
        usesParseXml = output.UsesParseXml;
        // Not set back to true here, so a false passed in by the caller stays.
        if (!output.EdgeModeAllowed) {
            edgeModeAllowed = false;
        }
        // Replaces the detailed reason from RenderReportOutput with one that names the file; other
        // failures keep their text.
        if (!output.WriteError.isEmpty()) {
            error = QStringLiteral("The report cannot be written to %1").arg(outputFile);
        }
        return rendered;
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
    } catch (const std::exception& failure) {
        error = QString::fromLocal8Bit(failure.what());
    }
    return false;
}

bool RenderReportOutput(const TReportRenderContext& context, const TReportOutputSource& source, QString& outputFile,
                        TReportOutput& output, QString& error, int attempts) {
    TVardelDatabase* database = context.database;
    const QByteArray xml = ReadFile(source.DataFile, error);
    // ReadFile signals failure through the text alone, so text left in error by the caller would
    // also end the rendering here.
    if (!error.isEmpty()) {
        return false;
    }
    TXslDocument stylesheet;
    QByteArray transformed;
    if (!stylesheet.Load(source.Stylesheet) || !stylesheet.Transform(xml, transformed)) {
        error = stylesheet.ErrorText();
        return false;
    }
    QString text = QString::fromUtf8(transformed);
    output.UsesParseXml = text.contains(QLatin1String("ParseXML"));
    output.ContentType = source.ContentType;
    if (output.ContentType.isEmpty()) {
        output.ContentType = GetXslMediaType(database, stylesheet);
    }
    // One rule for every page that shows a report: the media type names the file's
    // extension, parameters ignored; content whose type names none (no type, or one the
    // map does not know) is named as a page when its text is one, so that the browser
    // renders it rather than showing its source.
    QString extension = ContentTypeExtension(database, output.ContentType);
    // Matches part of the type, so "application/xhtml+xml" counts as a page as well as
    // "text/html".
    bool page = MediaTypeOf(output.ContentType).contains(QLatin1String("html"));
    if (extension.isEmpty() && IsHtmlPageText(text)) {
        extension = ContentTypeExtension(database, QStringLiteral("text/html"), QStringLiteral(".html"));
        page = true;
    }
    if (page) {
        if (!stylesheet.ElementsByTagName(QStringLiteral("v:group")).isEmpty()) {
            output.EdgeModeAllowed = false;
        }
        const QList<TChartPicture> pictures = ChartPicturesOf(stylesheet);
        // Checked before the text is changed or a picture drawn, so a refused report leaves no new
        // picture files.
        if (!ChartPicturesWithinBounds(pictures, error)) {
            return false;
        }
        RenderChartPictures(context, source.ReportId, pictures, text);
    }
    // Changed before writing, so the caller has the new name even when the write fails. An empty
    // extension turns "repA.htm" into "repA".
    outputFile = ChangeFileExt(outputFile, extension);
    const QByteArray content = text.toUtf8();
    const bool written = WriteWorkFile(
        outputFile,
        [&](const QString& fileName) {
            if (source.PackageMember.isEmpty()) {
                // QSaveFile writes to a temporary file and puts it in place at commit, so a short
                // write leaves no partial output under the name.
                QSaveFile file(fileName);
                const bool saved =
                    file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
                // Set on each attempt, so a success after failed attempts leaves no old reason
                // behind.
                output.WriteError = saved ? QString() : file.errorString();
                return saved;
            }
            output.WriteError.clear();
            return WritePackageMember(fileName, source.PackageMember, content, source.PackageTemplate,
                                      &output.WriteError);
        },
        attempts);
    if (!written) {
        // Still empty when, for example, the old file could not be deleted and the function above
        // did not run.
        if (output.WriteError.isEmpty()) {
            output.WriteError = QStringLiteral("The file cannot be replaced");
        }
        error = output.WriteError;
    }
    return written;
}
