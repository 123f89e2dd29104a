#pragma once

#include <QString>

#include "desktop/content/reports/report_render.h"

class TReportDefinitionDraft;

// The report editor's previews of the definition it holds, before it is saved: the
// report XML written to a work file, and the report made from it with the editor's
// stylesheet, chart pictures and packaging. Previews alternate between two files
// ("rep1", "rep2" with the content type's extension), so a browser still showing the
// last one is never written under.
class TReportPreview {
public:
    // `workPrefix`: the work folder and base name the work files start with.
    explicit TReportPreview(const QString& workPrefix);

    QString XmlFile() const { return prefix_ + QStringLiteral("dat_.xml"); }
    // The stem of the next preview file (no extension).
    QString NextPreviewStem() const;

    // Writes the report XML of the draft for the context's location and period: the
    // draft's queries (fresh copies of their SQL as written, each run read-only), its
    // name, description, parameters and size, location right 15 and no rights list.
    // False with the connection's last error in `error`; the previous file then stays.
    bool BuildReportXml(const TReportRenderContext& context, const TReportDefinitionDraft& draft, QString& error);

    struct TResult {
        QString File;         // the preview file written
        QString ContentType;  // the type used (the stylesheet's when the draft has none)
        QString PackError;    // the package could not be written: why
    };
    // Transforms the report XML with the draft's stylesheet (its parameters put in), draws
    // the chart pictures of an HTML report (report id 0 for a new report) and writes the
    // next preview file, or packs it as the draft's package member into a copy of its
    // template. A failed packing still counts as a preview (the message is the caller's
    // to show); then, and on success, the next preview uses the other file. False with
    // the reason in `error` when the XML cannot be read or the transformation fails.
    bool BuildReportPreview(const TReportRenderContext& context, const TReportDefinitionDraft& draft, TResult& result,
                            QString& error);

    // Deletes the report XML and both preview files, whatever their extension.
    void RemoveWorkFiles() const;

private:
    QString prefix_;
    int next_ = 0;
};

// The context of the editor's previews: the dialog's location and period, location
// right 15, no rights list, the pictures beside the work files.
TReportRenderContext ReportPreviewContext(TVardelDatabase* connection, int locationId, TDateTime periodStart,
                                          TDateTime periodEnd, int groupBy, int viewMode, const QString& locationName,
                                          const QString& locationPath, const QString& workPrefix);
