/*
 * Checks a report draft and writes it to the database in one transaction. The stylesheet and then
 * the queries are tried before the transaction begins, so a refused draft leaves the tables
 * untouched. Writing then goes from the report's row to the shared parts, the queries and the
 * parameters, all through one statement object whose SQL is replaced for each step. Two ids run
 * through it: the report id for what belongs to this report alone, and the link id for what it
 * shares with its template. They are equal for a report that stands on its own.
 */
#include "desktop/chartsreports/reports/report_definition_saver.h"

#include <QRegularExpression>
#include <QStringList>

#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/chartsreports/dialogs/query_test_run.h"
#include "desktop/chartsreports/reports/definition_parameter_rows.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "reportengine/delivery/report_file_name.h"
#include "reportengine/stylesheet/xsl_document.h"
#include "reportengine/stylesheet/xsl_text.h"

namespace {

// Owns the statement object that the write steps pass along, and frees it on every way out.
// Setting new SQL must come before setting parameters, since they belong to the statement at hand.
struct TReportSaveStatement {
    explicit TReportSaveStatement(TVardelDatabase* connection) : connection(connection) {
        query = NewQuery(connection, false);
    }
    ~TReportSaveStatement() { FreeQuery(connection, query); }
    void Run(const QString& sql) {
        query->SetSQL(sql);
        query->ExecSQL();
    }
    TVardelDatabase* connection;
    TADOQuery* query = nullptr;
};

// Packs the format mode and two switches into one number, which the loader takes apart again. A
// list index of -1, nothing selected, is stored as mode 0.
int ReportFileNameMode(const TReportDefinitionDraft& draft) {
    return (draft.FormatModeIndex > 0 ? draft.FormatModeIndex : 0) | (draft.Append ? kFileNameAppend : 0) |
           (draft.HighPriority ? kFileNameUrgentMail : 0);
}

// Builds the column list first and derives the parameter names from it, so the two cannot drift
// apart. The ids, order number and delivery error are passed in because they differ between a new
// report and one that is written again.
void InsertReportRow(TReportSaveStatement& statement, const TReportDefinitionDraft& draft, const TReportSaveTimes& times,
                     int reportId, int linkId, int orderNr, int deliveryError) {
    QString columns = QStringLiteral(
        "reportID,locID,linkID,orderNr,reportName,contentType,displayright,reportFormat,displayMode, hostID,"
        "periodType,periodCnt,starttime,scheduletime,DeliveryError,MapX,MapY,JpgX,JpgY,Width,Height,RefreshRate,"
        "FileNameMode");
    const QString description = draft.Description.left(kReportDescriptionLength);
    // Blanking the three name parts keeps them out of the insert, and this is how the loader
    // recognises a report that goes into the mail's body.
    const bool named = !draft.MailBody;
    const struct {
        const char* column;
        QString value;
    } optional[] = {{"reportDescription", description},
                    {"filenameprefix", named ? draft.FileNamePrefix : QString()},
                    {"filenameformat", named ? draft.FileNameFormat : QString()},
                    {"filenametrail", named ? draft.FileNameTrail : QString()},
                    {"addressee", draft.Addressee}};
    for (const auto& o : optional) {
        // An empty text gets no column at all. The loop that sets the values below must use the
        // same test, or it would set a parameter that the SQL does not have.
        if (!o.value.isEmpty()) {
            columns += QLatin1Char(',') + QLatin1String(o.column);
        }
    }
    QString parameters = columns;
    // The column list has a space before hostID, which would otherwise end up between the colon
    // and the name. "displayMode, hostID" becomes ":displayMode,:hostID".
    parameters.replace(QLatin1String(" "), QString());
    parameters = QLatin1Char(':') + parameters.split(QLatin1Char(',')).join(QStringLiteral(",:"));
    statement.query->SetSQL(QStringLiteral("INSERT INTO reports (%1) VALUES(%2) ").arg(columns, parameters));
    TParameters& p = statement.query->Parameters;
    const auto set = [&p](const char* name, const QVariant& value) {
        SetQueryParam(p, QLatin1String(name), value, false, 0);
    };
    set("reportID", reportId);
    set("locID", draft.LocationId);
    set("linkID", linkId);
    set("orderNr", orderNr);
    set("reportName", draft.Name);
    set("contentType", draft.ContentType);
    set("displayright", draft.DisplayRight);
    set("reportFormat", 1);
    set("displayMode", draft.Instrument ? 1 : 0);
    set("hostID", draft.HostId > 0 ? draft.HostId : 0);
    set("periodType", draft.Scheduled ? draft.PeriodUnitIndex + kReportPeriodTypeOffset : 0);
    set("periodCnt", draft.PeriodCount);
    // Without scheduling, both times are stored as 0 along with period type 0, whatever the dialog
    // showed. The loader then offers its default dates again.
    SetQueryParam(p, QStringLiteral("starttime"), draft.Scheduled ? times.Start : 0.0, true, 0);
    SetQueryParam(p, QStringLiteral("scheduletime"), draft.Scheduled ? times.Schedule : 0.0, true, 0);
    set("DeliveryError", deliveryError);
    set("MapX", draft.MapX);
    set("MapY", draft.MapY);
    set("JpgX", draft.JpgX);
    set("JpgY", draft.JpgY);
    set("Width", draft.Width);
    set("Height", draft.Height);
    set("RefreshRate", draft.RefreshRate);
    set("FileNameMode", ReportFileNameMode(draft));
    for (const auto& o : optional) {
        if (!o.value.isEmpty()) {
            set(o.column, o.value);
        }
    }
    statement.query->ExecSQL();
}

void InsertReportParameter(TReportSaveStatement& statement, int id, const TReportParameter& parameter,
                           const QString& value) {
    InsertDefinitionParameter(statement.query, QStringLiteral("reportparams"), QStringLiteral("reportID"), id,
                              parameter, value);
}

// Performs all writes and returns the report's id. It neither begins nor ends the transaction; the
// caller does both, and an exception from any step has to reach it so that it can roll back.
int WriteReportDefinition(TReportSaveStatement& statement, const TReportDefinitionDraft& draft,
                          const TReportSaveTimes& times) {
    int reportId = draft.ReportId;
    int linkId = draft.LinkId > 0 ? draft.LinkId : draft.ReportId;
    if (!draft.IsStored()) {
        // The new id is known only inside the callback, where it serves as report id, link id and
        // order number at once. The delivery error starts at -1.
        reportId = InsertWithNewId(statement.connection, QStringLiteral("reports"), QStringLiteral("reportID"),
                                   [&](int id) { InsertReportRow(statement, draft, times, id, id, id, -1); });
        linkId = reportId;  // a new report is a report of its own
    } else {
        // Both ids are cleared because both are filled again below; for a report of its own they
        // are the same number. After Unshare the link id is the report's own, so the former
        // template's rows stay as they are.
        for (const char* table : {"reportparams", "reportqueries"}) {
            statement.Run(QStringLiteral("DELETE FROM %1 WHERE ReportID IN(%2,%3)")
                              .arg(QLatin1String(table))
                              .arg(reportId)
                              .arg(linkId));
        }
        // Only the report's own row is replaced. The template's row is updated in place further
        // down, which keeps its name, schedule and other columns.
        statement.Run(QStringLiteral("DELETE FROM reports WHERE ReportID=%1").arg(reportId));
        InsertReportRow(statement, draft, times, reportId, linkId, draft.OrderNr, draft.DeliveryError);
    }

    // Goes to the link id's row because the loader takes these parts from there. For a report of
    // its own this completes the row just inserted, which has no stylesheet yet.
    statement.query->SetSQL(
        QStringLiteral("UPDATE reports SET contentType=:contentType, reportFile=:reportFile WHERE REPORTID=%1")
            .arg(linkId));
    SetQueryParam(statement.query->Parameters, QStringLiteral("contentType"), draft.ContentType, false, 0);
    SetBlobParam(statement.query->Parameters, QStringLiteral("reportFile"), ReportStylesheetBytes(draft.Stylesheet));
    statement.query->ExecSQL();
    if (draft.Packaged && !draft.PackageMember.isEmpty()) {
        statement.query->SetSQL(
            QStringLiteral("UPDATE reports SET filenameinpackage=:filenameinpackage WHERE REPORTID=%1").arg(linkId));
        SetQueryParam(statement.query->Parameters, QStringLiteral("filenameinpackage"), draft.PackageMember, false,
                      0);
        statement.query->ExecSQL();
    }
    // An empty template is not written, so the update cannot overwrite a stored one with nothing.
    if (draft.Packaged && !draft.PackageTemplate.isEmpty()) {
        statement.query->SetSQL(
            QStringLiteral("UPDATE reports SET packagetemplate=:packagetemplate WHERE REPORTID=%1").arg(linkId));
        SetBlobParam(statement.query->Parameters, QStringLiteral("packagetemplate"), draft.PackageTemplate);
        statement.query->ExecSQL();
    }

    for (int i = 0; i < draft.Queries.size(); ++i) {
        const TReportDraftQuery& query = draft.Queries[i];
        statement.query->SetSQL(QStringLiteral("INSERT INTO reportqueries (reportID, queryID, queryName, queryData, "
                                               "basetimeout, daytimeout, queryflags) VALUES(%1,%2,:queryName,"
                                               ":queryData, %3,%4,%5) ")
                                    .arg(linkId)
                                    .arg(i + 1)
                                    .arg(query.BaseTimeout)
                                    .arg(query.DayTimeout)
                                    .arg(query.Flags));
        SetQueryParam(statement.query->Parameters, QStringLiteral("queryName"),
                      query.Name.left(kReportQueryNameLength), false, 0);
        SetBlobParam(statement.query->Parameters, QStringLiteral("queryData"), query.Sql.toUtf8());
        statement.query->ExecSQL();
    }

    for (const TReportParameter* parameter : draft.Parameters) {
        InsertReportParameter(statement, reportId, *parameter, parameter->Value);
        // A linked report's values are its own, but the definitions are shared, so the template
        // gets a second set. It keeps its linked value unless the parameter is marked as edited:
        // with value 5 and linked value 3, the template gets 3, or 5 when edited.
        if (linkId != reportId) {
            InsertReportParameter(statement, linkId, *parameter,
                                  parameter->Edited ? parameter->Value : parameter->LinkedValue);
        }
    }
    return reportId;
}

}  // namespace

QByteArray ReportStylesheetBytes(const QString& stylesheet) {
    if (stylesheet.isEmpty()) {
        return QByteArray();
    }
    // The pair CR LF stands first in the pattern; otherwise it would count as two line breaks and
    // add an empty line.
    QStringList lines = stylesheet.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A text that ends in a line break leaves one empty last piece. Dropping it keeps repeated
    // saves from growing the text: "a", LF, "b" and the same with a final LF both give two lines.
    if (lines.last().isEmpty()) {
        lines.removeLast();
    }
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QString RefusedReportStylesheet(TVardelDatabase* connection, const TReportDefinitionDraft& draft, int* line) {
    if (line) {
        *line = 0;
    }
    // A blank sheet is accepted, as the loader puts the identity stylesheet in its place.
    if (draft.Stylesheet.trimmed().isEmpty()) {
        return QString();
    }
    TXslDocument stylesheet;
    // Parses the same bytes that would be stored, so the line number reported fits the text as
    // saved.
    if (stylesheet.Load(LoadXslFromStream(connection, ReportStylesheetBytes(draft.Stylesheet), draft.Parameters))) {
        return QString();
    }
    if (line) {
        *line = stylesheet.ErrorLine();
    }
    const QString reason = stylesheet.ErrorReason().isEmpty() ? stylesheet.ErrorText() : stylesheet.ErrorReason();
    return stylesheet.ErrorLine() > 0
               ? QStringLiteral("The XSLT does not parse at line %1: %2").arg(stylesheet.ErrorLine()).arg(reason)
               : QStringLiteral("The XSLT does not parse: %1").arg(reason);
}

int SaveReportDefinition(TVardelDatabase* connection, const TReportDefinitionDraft& draft,
                         const TReportSaveTimes& times, QString& error) {
    // An empty message means accepted, so after this call `error` is also cleared of anything the
    // caller left in it.
    error = RefusedReportStylesheet(connection, draft);
    if (!error.isEmpty()) {
        return 0;
    }
    QList<TStoredQueryText> queries;
    for (const TReportDraftQuery& query : draft.Queries) {
        queries.append({query.Name, query.Sql, query.BaseTimeout, query.DayTimeout});
    }
    // The queries run with the draft's current parameters, before the transaction is opened, so
    // slow ones do not hold it open.
    error = RefusedStoredQuery(connection, draft.LocationId, draft.Parameters, queries);
    if (!error.isEmpty()) {
        return 0;
    }
    TReportSaveStatement statement(connection);
    try {
        connection->BeginTrans();
        const int reportId = WriteReportDefinition(statement, draft, times);
        connection->CommitTrans();
        return reportId;
    } catch (const EDatabaseError& failure) {
        // A rollback that fails as well is swallowed, so the caller gets the message of the first
        // failure, which names the real cause.
        try {
            connection->RollbackTrans();
        } catch (...) {
        }
        error = failure.Message();
        return 0;
    }
}
