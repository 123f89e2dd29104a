/*
 * Renders a draft as it stands in the editor, without saving it. BuildReportXml runs the draft's
 * queries and writes the data file, and BuildReportPreview turns that file into output, so the XML
 * must be built first and again whenever the queries or their parameters change. Output alternates
 * between two file stems under the work prefix, and RemoveWorkFiles clears the data file and both
 * stems.
 */
#include "desktop/chartsreports/reports/report_preview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "reportengine/stylesheet/xsl_text.h"
#include "reportengine/xml/report_queries.h"
#include "reportengine/xml/report_xml.h"

namespace {

// The right the editor's user has on the report's location.
constexpr int kReportPreviewLocationRight = 15;

// Fresh queries of the draft's SQL as written, freed on every way out.
struct TReportPreviewQueries {
    // Takes timeouts, flags and SQL from the draft's entries, so the run follows unsaved edits.
    TReportPreviewQueries(TVardelDatabase* connection, const TReportDefinitionDraft& draft) : connection(connection) {
        for (const TReportDraftQuery& source : draft.Queries) {
            TNamedQuery named;
            named.Name = source.Name;
            named.Query = NewVardelQuery(connection, source.BaseTimeout, source.DayTimeout, true);
            named.Query->Flags = source.Flags;
            named.Query->SetSQL(source.Sql);
            list.append(named);
        }
    }
    ~TReportPreviewQueries() { FreeReportQueries(connection, list); }
    TVardelDatabase* connection;
    TReportQueryList list;
};

}  // namespace

TReportRenderContext ReportPreviewContext(TVardelDatabase* connection, int locationId, TDateTime periodStart,
                                          TDateTime periodEnd, int groupBy, int viewMode, const QString& locationName,
                                          const QString& locationPath, const QString& workPrefix) {
    TReportRenderContext context;
    context.database = connection;
    context.locationId = locationId;
    context.periodStart = periodStart;
    context.periodEnd = periodEnd;
    context.groupBy = groupBy;
    context.viewMode = viewMode;
    context.title = locationName;
    context.locationPath = locationPath;
    context.roleFlags = kReportPreviewLocationRight;
    context.locationRights = nullptr;
    context.picturePrefix = workPrefix;
    return context;
}

TReportPreview::TReportPreview(const QString& workPrefix) : prefix_(workPrefix) {}

// Gives the stem for the coming output without changing the state; the switch to the other one
// happens after a successful build.
QString TReportPreview::NextPreviewStem() const {
    return prefix_ + (next_ == 0 ? QStringLiteral("rep1") : QStringLiteral("rep2"));
}

bool TReportPreview::BuildReportXml(const TReportRenderContext& context, const TReportDefinitionDraft& draft,
                                    QString& error) {
    TVardelDatabase* connection = context.database;
    try {
        TReportPreviewQueries queries(connection, draft);
        if (WriteReportXmlFile(connection, XmlFile(), context.locationId, context.periodStart, context.periodEnd,
                               context.groupBy, context.viewMode, queries.list, draft.Name, context.title,
                               context.locationPath, draft.Description, draft.Parameters, draft.Width, draft.Height,
                               draft.Instrument ? 1 : 0, context.roleFlags, nullptr)) {
            return true;
        }
        // Failure arrives in two ways: a false result leaves its message on the connection, while
        // an exception brings its own.
        error = connection->LastError;
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
    }
    return false;
}

// Applies the draft's stylesheet to the data file written before. True can also mean that the
// report was rendered but not packed, so the caller has to look at PackError as well.
bool TReportPreview::BuildReportPreview(const TReportRenderContext& context, const TReportDefinitionDraft& draft,
                                        TResult& result, QString& error) {
    TReportOutputSource source;
    source.DataFile = XmlFile();
    source.Stylesheet = XslToByteArray(context.database, draft.Stylesheet, draft.Parameters);
    source.ContentType = draft.ContentType;
    // Without packaging the member name stays empty, even if the draft still holds one, and the
    // result then carries no packing error.
    if (draft.Packaged) {
        source.PackageMember = draft.PackageMember;
        source.PackageTemplate = draft.PackageTemplate;
    }
    source.ReportId = draft.ReportId;
    result.File = NextPreviewStem();
    TReportOutput output;
    const bool written = RenderReportOutput(context, source, result.File, output, error, 1);
    result.ContentType = output.ContentType;
    result.PackError = source.PackageMember.isEmpty() ? QString() : output.WriteError;
    // A write error of a packaged report does not count as failure here; it is handed over in the
    // result instead.
    if (!written && result.PackError.isEmpty()) {
        return false;
    }
    // Switches only after success, so a failed attempt reuses its own stem and leaves the files of
    // the last good preview alone.
    next_ = 1 - next_;
    return true;
}

void TReportPreview::RemoveWorkFiles() const {
    QFile::remove(XmlFile());
    for (const QString& stem : {prefix_ + QStringLiteral("rep1"), prefix_ + QStringLiteral("rep2")}) {
        const QFileInfo info(stem);
        // The prefix may contain a directory, so the stem is split into path and name. The pattern
        // needs a dot after the name, which is why the bare stem is removed separately.
        for (const QString& name : QDir(info.path()).entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files)) {
            QFile::remove(info.path() + QLatin1Char('/') + name);
        }
        QFile::remove(stem);  // a content type without extension
    }
}
