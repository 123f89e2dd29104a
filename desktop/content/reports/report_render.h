#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "datastore/common/date_time.h"

class TLocationRight;
class TVardelDatabase;
class TVardelMainForm;

// What a report is rendered for: the window's location, period and user, and where its
// chart pictures go.
struct TReportRenderContext {
    TVardelDatabase* database = nullptr;
    int locationId = 0;
    TDateTime periodStart = 0;
    TDateTime periodEnd = 0;
    int groupBy = 0;
    int viewMode = 0;
    QString title;         // the location's name as the window shows it
    QString locationPath;  // the path above the location
    int roleFlags = 0;
    // The user's location rights; null for an administrator.
    const QList<TLocationRight*>* locationRights = nullptr;
    // Folder and base name of the chart pictures ("<work folder><base name>"); they are
    // named <picturePrefix>Chart_<report id>_<n>.jpg.
    QString picturePrefix;
};

// The window's location, period and user, with the chart pictures beside the work files.
TReportRenderContext ReportRenderContextOf(const TVardelMainForm& form);

// Renders report `reportId` into `outputFile`: the report's queries (of its definition
// through LINKID, by QUERYNAME) into the report XML file `dataFile`, then
// RenderReportOutput with the definition's stylesheet (its parameters put in; the
// identity stylesheet when it has none), CONTENTTYPE, FILENAMEINPACKAGE and
// PACKAGETEMPLATE, written in up to ten attempts. `usesParseXml` tells whether the
// output calls "ParseXML"; `edgeModeAllowed` becomes false when the stylesheet draws
// "v:group" elements. False with the reason in `error` when the report id is below 1,
// the report is missing, the XML, the transformation or the write fails.
bool RenderReport(const TReportRenderContext& context, int reportId, const QString& dataFile, QString& outputFile,
                  bool& usesParseXml, bool& edgeModeAllowed, QString& error);

// What a report's output is made from once its report XML is written.
struct TReportOutputSource {
    QString DataFile;            // the report XML
    QByteArray Stylesheet;       // as XslToByteArray gives it: the parameters put in
    QString ContentType;         // empty: the stylesheet's output media type
    QString PackageMember;       // empty: the output is a plain file
    QByteArray PackageTemplate;  // the zip file the member is added to; empty: a new one
    int ReportId = 0;            // names the chart pictures (0: a report not yet saved)
};

struct TReportOutput {
    QString ContentType;  // the type the output was written as
    bool UsesParseXml = false;      // the output calls "ParseXML"
    bool EdgeModeAllowed = true;    // false: an HTML stylesheet draws "v:group" elements
    // The output could not be written (or packed); the reason, the file left as it came out.
    QString WriteError;
};

// The report XML of `source` transformed with its stylesheet in the engine's sandbox;
// for HTML content each "img" of the stylesheet whose src holds "chart.jpg?" (n-th among
// all "img") is rendered to a picture file and the src replaced by its name. The
// extension of `outputFile` becomes the content type's (none when the map has none) and
// the new name is passed back. With a package member the output is that member of a zip
// file (a copy of the package template when there is one). The file is written in up to
// `attempts` attempts, each deleting it first. False with the reason in `error` when the
// XML cannot be read, the transformation fails, the stylesheet asks for more or larger
// chart pictures than ChartPicturesWithinBounds allows (nothing drawn), or the write
// fails (then `output.WriteError`).
bool RenderReportOutput(const TReportRenderContext& context, const TReportOutputSource& source, QString& outputFile,
                        TReportOutput& output, QString& error, int attempts);

// The picture file of the n-th "img" of a report.
QString ReportChartPictureName(const QString& picturePrefix, int reportId, int position);
