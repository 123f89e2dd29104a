/*
 * A report's XML is built in one pass: the report row gives the definition, the definition gives
 * the queries and parameters, and these go with the window's context into the XML builder. A step
 * that fails returns at once with the text still empty. The build object releases the loaded lists
 * on each of these ways out.
 */
#include <QApplication>

#include "datastore/sql/connection.h"
#include "desktop/content/reports/report_render.h"
#include "desktop/map/requests/map_requests.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "reportengine/parameters/report_parameters.h"
#include "reportengine/xml/report_definition.h"
#include "reportengine/xml/report_queries.h"
#include "reportengine/xml/report_xml.h"

namespace {

// The queries and parameters of one build, freed on every way out, and the hourglass
// shown meanwhile.
struct TMapReportBuild {
    explicit TMapReportBuild(TVardelDatabase* database) : database(database) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Runs on early returns and on exceptions alike. Qt stacks override cursors, so the one set in
    // the constructor needs exactly one restore, or the hourglass would stay.
    ~TMapReportBuild() {
        FreeReportQueries(database, queries);
        FreeReportParameters(database, parameters);
        QApplication::restoreOverrideCursor();
    }
    TVardelDatabase* database;
    TReportQueryList queries;
    TReportParameterList parameters;
};

}  // namespace

bool WriteMapReportXml(TVardelMainForm& form, int reportId, QString& xml) {
    xml.clear();
    if (reportId <= 0 || !form.database) {
        return false;
    }
    try {
        const TReportRenderContext context = ReportRenderContextOf(form);
        TMapReportBuild build(context.database);
        TReportRow row;
        if (!ReadReportRow(context.database, reportId, row)) {
            return false;
        }
        // The queries are loaded by the definition's id alone, the parameters by the report's id
        // and the definition's id together.
        const int definitionId = row.DefinitionId(reportId);
        if (!LoadReportQueries(context.database, definitionId, build.queries) ||
            !LoadReportParameters(context.database, reportId, definitionId, build.parameters, false)) {
            return false;
        }
        // The document is built apart from `xml`, so a failed build leaves the caller's text
        // empty.
        QByteArray document;
        if (!BuildReportXml(context.database, document, context.locationId, context.periodStart, context.periodEnd,
                            context.groupBy, context.viewMode, build.queries, row.Name, context.title,
                            context.locationPath, row.Description, build.parameters, row.Width, row.Height,
                            row.DisplayMode, context.roleFlags, context.locationRights)) {
            return false;
        }
        xml = QString::fromUtf8(document);
        return true;
    } catch (...) {
        // A report frame that gets no new data keeps what it shows.
        return false;
    }
}
