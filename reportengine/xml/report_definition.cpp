/*
 * Looks up one report by id and copies its row into the caller's TReportRow, returning false when
 * there is none.
 */
#include "reportengine/xml/report_definition.h"

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

bool ReadReportRow(TVardelDatabase* database, int reportId, TReportRow& row) {
    TADOQuery query(database);
    query.SetSQL(QStringLiteral("SELECT * FROM reports WHERE reportID=:reportID"));
    SetQueryParam(query.Parameters, QStringLiteral("reportID"), reportId, false, 0);
    query.Open();
    // No field has been assigned yet, so an unknown id leaves `row` as the caller passed it.
    if (query.Eof()) return false;
    // Holds the query by reference and reads the row it stands on, so it works only while `query`
    // is open in this scope.
    const auto field = [&query](const char* name) { return query.FieldByName(QLatin1String(name)); };
    row.LinkId = field("LINKID")->AsInteger();
    row.LocId = field("LOCID")->AsInteger();
    row.DisplayRight = field("DISPLAYRIGHT")->AsInteger();
    row.Name = field("REPORTNAME")->AsString();
    row.Description = field("REPORTDESCRIPTION")->AsString();
    row.DisplayMode = field("DISPLAYMODE")->AsInteger();
    row.Width = field("WIDTH")->AsInteger();
    row.Height = field("HEIGHT")->AsInteger();
    row.ContentType = field("CONTENTTYPE")->AsString();
    row.PackageMember = field("FILENAMEINPACKAGE")->AsString();
    row.Stylesheet = field("REPORTFILE")->AsBytes();
    row.PackageTemplate = field("PACKAGETEMPLATE")->AsBytes();
    return true;
}
