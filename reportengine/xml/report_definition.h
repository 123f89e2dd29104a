#pragma once

#include <QByteArray>
#include <QString>

class TVardelDatabase;

// The columns of a REPORTS row that building and showing a report use.
struct TReportRow {
    int LinkId = 0;
    int LocId = 0;
    int DisplayRight = 0;
    QString Name;
    QString Description;
    int DisplayMode = 0;
    int Width = 0;
    int Height = 0;
    QString ContentType;
    QString PackageMember;  // FILENAMEINPACKAGE: empty = no package
    QByteArray Stylesheet;  // REPORTFILE
    QByteArray PackageTemplate;

    // The report whose stylesheet, package and queries this one shows (LINKID when it
    // is 1 or more, else the report itself).
    int DefinitionId(int reportId) const { return LinkId >= 1 ? LinkId : reportId; }
};

// Reads report `reportId`; false when it has no row. Throws EDatabaseError.
bool ReadReportRow(TVardelDatabase* database, int reportId, TReportRow& row);
