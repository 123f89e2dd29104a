/*
 * Fills a report draft from the database, or with design defaults when the report id is not above
 * 0. For a stored report the report's own row comes first, because its link id decides whose row
 * supplies the content type, stylesheet and package, and whose queries are read. All reads share
 * one query object, so the values of a row must be copied into the draft before the next statement
 * is opened. Database errors travel as exceptions up to the entry function, which turns them into
 * a message and false.
 */
#include "desktop/chartsreports/reports/report_definition_loader.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "desktop/chartsreports/reports/report_stylesheets.h"
#include "reportengine/parameters/report_parameters.h"

namespace {

// Holds the one query object of a load and frees it on every way out, exceptions included. Open
// discards the former result and tells whether the new one has at least one row.
struct TReportLoadRows {
    explicit TReportLoadRows(TVardelDatabase* connection) : connection(connection) {
        rows = NewQuery(connection, true);
    }
    ~TReportLoadRows() { FreeQuery(connection, rows); }
    bool Open(const QString& sql) {
        rows->Close();
        rows->SetSQL(sql);
        rows->Open();
        return !rows->Eof();
    }
    TVardelDatabase* connection;
    TADOQuery* rows = nullptr;
};

// Treats a column that is absent from the result and one that is NULL alike, as nullptr. The
// readers below turn that into 0 or an empty string, so a caller cannot tell NULL from a stored 0.
const TField* ReportField(TADOQuery* row, const char* column) {
    const TField* field = row->FindField(QLatin1String(column));
    return field && !field->IsNull() ? field : nullptr;
}

int ReportInteger(TADOQuery* row, const char* column) {
    const TField* field = ReportField(row, column);
    return field ? field->AsInteger() : 0;
}

double ReportNumber(TADOQuery* row, const char* column) {
    const TField* field = ReportField(row, column);
    return field ? field->AsFloat() : 0;
}

QString ReportText(TADOQuery* row, const char* column) {
    const TField* field = ReportField(row, column);
    return field ? field->AsString() : QString();
}

QString ReportLinkLabel(TADOQuery* row, int id) {
    return QStringLiteral("%1 (ID:%2@%3)").arg(ReportText(row, "REPORTNAME")).arg(id).arg(ReportText(row, "LOCNAME"));
}

void ReadReportRow(TADOQuery* row, TReportDefinitionDraft& draft, TDateTime today) {
    draft.OrderNr = ReportInteger(row, "ORDERNR");
    draft.Name = ReportText(row, "REPORTNAME");
    draft.Description = ReportText(row, "REPORTDESCRIPTION");
    // Keeps the five group bits and drops anything above them, so a stored 0x2F becomes 0x0F.
    draft.DisplayRight = ReportInteger(row, "DISPLAYRIGHT") & 0x1F;
    draft.MapX = ReportNumber(row, "MAPX");
    draft.MapY = ReportNumber(row, "MAPY");
    draft.JpgX = ReportInteger(row, "JPGX");
    draft.JpgY = ReportInteger(row, "JPGY");
    draft.Width = ReportInteger(row, "WIDTH");
    draft.Height = ReportInteger(row, "HEIGHT");
    const int refresh = ReportInteger(row, "REFRESHRATE");
    draft.RefreshRate = refresh > 0 ? refresh : 60;
    draft.Instrument = ReportInteger(row, "DISPLAYMODE") > 0;
    draft.HostId = ReportInteger(row, "HOSTID");
    const int periodType = ReportInteger(row, "PERIODTYPE");
    const TDateTime start = ReportNumber(row, "STARTTIME");
    const TDateTime schedule = ReportNumber(row, "SCHEDULETIME");
    // Period types from 2 up name a unit: type 4 gives list index 4 - 2 = 2, days. Below 2 there
    // is no unit and no usable date, so the unit falls back to days and the dates to yesterday and
    // today.
    const bool timed = periodType >= 2;
    draft.DeliveryError = timed ? ReportInteger(row, "DELIVERYERROR") : -1;
    draft.Scheduled = draft.HostId >= 1 && periodType >= 1;
    draft.PeriodCount = ReportInteger(row, "PERIODCNT");
    draft.PeriodUnitIndex = timed ? periodType - kReportPeriodTypeOffset : kReportDayUnitIndex;
    draft.StartDate = timed ? DateOf(start) : today - 1;
    // Date and time of day are edited apart: the stored number's whole days go to the date and its
    // fraction to this text.
    draft.StartTimeText = FormatDateTime(QStringLiteral("hh:nn:ss"), start);
    draft.ScheduleDate = timed ? DateOf(schedule) : today;
    draft.ScheduleTimeText = FormatDateTime(QStringLiteral("hh:nn:ss"), schedule);
    const int mode = ReportInteger(row, "FILENAMEMODE");
    // The low four bits hold the format mode and the next two are switches: 0x21 reads as mode 1
    // with high priority and without append.
    draft.FormatModeIndex = mode & 15;
    draft.Append = (mode & 0x10) != 0;
    draft.HighPriority = (mode & 0x20) != 0;
    draft.FileNameTrail = ReportText(row, "FILENAMETRAIL");
    draft.FileNamePrefix = ReportText(row, "FILENAMEPREFIX");
    draft.FileNameFormat = ReportText(row, "FILENAMEFORMAT");
    draft.Addressee = ReportText(row, "ADDRESSEE");
    // There is no column for this choice. The saver leaves out all three name parts when the
    // report goes into the mail's body, and their joint absence is read back as that choice here.
    draft.MailBody = draft.FileNamePrefix.isEmpty() && draft.FileNameFormat.isEmpty() && draft.FileNameTrail.isEmpty();
    const int linkId = ReportInteger(row, "LINKID");
    draft.LinkId = linkId >= 1 ? linkId : draft.ReportId;
}

// Reads from whichever row is open: the template's for a linked report, otherwise the report's
// own. The caller must have positioned the query on it.
void ReadSharedParts(TADOQuery* row, TReportDefinitionDraft& draft) {
    draft.ContentType = ReportText(row, "CONTENTTYPE");
    draft.PackageMember = ReportText(row, "FILENAMEINPACKAGE");
    draft.Packaged = !draft.PackageMember.isEmpty();
    const TField* file = ReportField(row, "REPORTFILE");
    draft.Stylesheet = file ? QString::fromUtf8(file->AsBytes()) : QString();
    // A sheet of nothing but white space counts as empty too, so the editor starts from a working
    // stylesheet.
    if (draft.Stylesheet.trimmed().isEmpty()) {
        draft.Stylesheet = IdentityReportStylesheet();
    }
    const TField* package = ReportField(row, "PACKAGETEMPLATE");
    // A stored template without a member name is not loaded, as the name alone decides whether the
    // report is packaged.
    draft.PackageTemplate = draft.Packaged && package ? package->AsBytes() : QByteArray();
}

// The order of statements matters, since every Open replaces the row that the previous one
// delivered. Throws when the report's row does not exist or its parameters cannot be loaded.
void LoadStoredReport(TReportLoadRows& rows, TReportDefinitionDraft& draft, TDateTime today) {
    if (!rows.Open(QStringLiteral("SELECT * FROM reports WHERE reportID=%1").arg(draft.ReportId))) {
        throw EDatabaseError(QStringLiteral("Report %1 not found").arg(draft.ReportId));
    }
    ReadReportRow(rows.rows, draft, today);
    bool shared = false;
    if (draft.LinkId != draft.ReportId) {
        if (rows.Open(QStringLiteral("SELECT REPORTNAME, CONTENTTYPE, reportFile, FILENAMEINPACKAGE, packagetemplate, "
                                     "locname  FROM reports, locations WHERE locations.locid=reports.locid AND "
                                     "reportID=%1")
                          .arg(draft.LinkId))) {
            draft.Link = TReportLinkState::Linked;
            draft.LinkText = ReportLinkLabel(rows.rows, draft.LinkId);
            ReadSharedParts(rows.rows, draft);
            shared = true;
        } else {
            // The lookup came back empty and has already replaced the report's own row. That row
            // is opened again because ReadSharedParts below reads from it, and the link id now
            // points to the report itself, so its queries and parameters are taken from there as
            // well.
            draft.LinkId = draft.ReportId;
            rows.Open(QStringLiteral("SELECT * FROM reports WHERE reportID=%1").arg(draft.ReportId));
        }
    }
    if (!shared) {
        ReadSharedParts(rows.rows, draft);
        // Looks for another report that links to this one. One hit is enough to mark this report
        // as a template, and the first row supplies the label. It must come after ReadSharedParts,
        // as it replaces the row read there.
        if (rows.Open(QStringLiteral("SELECT LINKID, REPORTNAME, REPORTID, LOCNAME FROM reports, locations WHERE "
                                     "locations.locid=reports.locid AND LINKID<>reportID AND LINKID=%1")
                          .arg(draft.ReportId))) {
            draft.Link = TReportLinkState::Template;
            draft.LinkText = ReportLinkLabel(rows.rows, ReportInteger(rows.rows, "REPORTID"));
        }
    }
    // The draft owns these objects, so they are deleted before the list forgets them.
    qDeleteAll(draft.Parameters);
    draft.Parameters.clear();
    if (!LoadReportParameters(rows.connection, draft.ReportId, draft.LinkId, draft.Parameters, false)) {
        // Turns the false result into an exception, so that this failure takes the same way out as
        // a failed statement.
        throw EDatabaseError(rows.connection->LastError);
    }
    // Queries belong to the link id: a linked report shows its template's. They are appended to
    // the list as it stands, so the draft should come in without queries.
    rows.Open(QStringLiteral("SELECT * FROM reportqueries WHERE ReportID=%1 ORDER BY QUERYNAME").arg(draft.LinkId));
    for (; !rows.rows->Eof(); rows.rows->Next()) {
        TReportDraftQuery query;
        query.Name = ReportText(rows.rows, "QUERYNAME");
        const TField* data = ReportField(rows.rows, "QUERYDATA");
        query.Sql = data ? QString::fromUtf8(data->AsBytes()) : QString();
        query.BaseTimeout = ReportInteger(rows.rows, "BASETIMEOUT");
        query.DayTimeout = ReportInteger(rows.rows, "DAYTIMEOUT");
        query.Flags = ReportInteger(rows.rows, "QUERYFLAGS");
        draft.Queries.append(query);
    }
}

}  // namespace

bool LoadReportDefinition(TVardelDatabase* connection, TReportDefinitionDraft& draft, TDateTime today,
                          QString& error) {
    TReportLoadRows rows(connection);
    // A draft without a usable link is its own source. For a new report both ids are 0 until the
    // saver assigns one.
    draft.LinkId = draft.ReportId;
    try {
        // An unknown location is no failure: code and name then stay as the caller left them.
        if (rows.Open(QStringLiteral("SELECT LOCCODE,LOCNAME FROM locations WHERE locID=%1").arg(draft.LocationId))) {
            draft.LocationCode = ReportText(rows.rows, "LOCCODE");
            draft.LocationName = ReportText(rows.rows, "LOCNAME");
        }
        if (!draft.IsStored()) {
            draft.ContentType = QStringLiteral("text/html");
            // Sets the lower four of the five group bits.
            draft.DisplayRight = 0x0F;
            draft.StartDate = today - 1;
            draft.ScheduleDate = today;
            draft.PeriodUnitIndex = kReportDayUnitIndex;
            draft.Stylesheet = DesignReportStylesheet();
            return true;
        }
        LoadStoredReport(rows, draft, today);
        return true;
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return false;
    }
}
