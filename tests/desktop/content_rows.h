/*
 * Writes the chart, report and asset rows that page tests need and reads single values back. The
 * Add functions each hold one INSERT and pass their values by name to ExecWith, which picks the
 * kind of binding for each value and runs the statement. Queries, series and parameters refer to
 * their chart or report by its id, so a test uses the same id for the main row and for the rows
 * that belong to it.
 */
#pragma once

// Chart, report and asset rows for the tests of the Charts, Reports and Assets pages.

#include <QByteArray>
#include <QVariant>
#include <initializer_list>
#include <utility>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace qorv::testing {

// Runs a statement with ":name" parameters; names starting with "T_" are date-times and
// QByteArray values blobs.
inline void ExecWith(TVardelDatabase* db, const QString& sql,
                     std::initializer_list<std::pair<const char*, QVariant>> values = {}) {
    // The names in the list come without the colon: {"ID", 7} fills :ID with 7. An empty list runs
    // the statement as it stands.
    TADOQuery query(db);
    query.SetSQL(sql);
    for (const auto& [name, value] : values) {
        // The type of the value decides, not its content, so an empty QByteArray, the default for
        // chart files and package templates, is bound as a blob too.
        if (value.typeId() == QMetaType::QByteArray) {
            SetBlobParam(query.Parameters, QLatin1String(name), value.toByteArray());
        } else {
            // The prefix is needed because a date-time arrives here as a plain double: T_TIME is
            // bound as a date-time, while FIXED, also a double, stays a number.
            SetQueryParam(query.Parameters, QLatin1String(name), value, QByteArray(name).startsWith("T_"), 0);
        }
    }
    query.ExecSQL();
}

// Gives the first column of the first row, or an invalid QVariant when there is no row. After
// toInt() a missing row therefore reads as 0, the same as a stored 0.
inline QVariant ValueOf(TVardelDatabase* db, const QString& sql) {
    TADOQuery query(db);
    query.SetSQL(sql);
    query.Open();
    return query.Eof() ? QVariant() : query.Fields(0)->Value();
}

// The id is bound a second time as :ID2 for ORDERNR, so charts are numbered in the order of their
// ids.
inline void AddChartRow(TVardelDatabase* db, int id, int location, int linkId, const QString& name,
                        const QByteArray& chartFile = QByteArray(), int displayMode = 0, int displayRight = 15,
                        double fixedPeriod = 0) {
    ExecWith(db,
             "INSERT INTO charts (CHARTID, LOCID, LINKID, ORDERNR, CHARTNAME, CHARTDESCRIPTION, DISPLAYMODE, "
             "DISPLAYRIGHT, WIDTH, HEIGHT, FIXEDPERIOD, CHARTFILE) VALUES (:ID, :LOC, :LINK, :ID2, :NAME, 'about', "
             ":MODE, :RIGHT, 400, 300, :FIXED, :FILE)",
             {{"ID", id}, {"LOC", location}, {"LINK", linkId}, {"ID2", id}, {"NAME", name}, {"MODE", displayMode},
              {"RIGHT", displayRight}, {"FIXED", fixedPeriod}, {"FILE", chartFile}});
}

// Every query gets the name 'q', so the queries of one chart differ by queryId alone.
inline void AddChartQuery(TVardelDatabase* db, int chartId, int queryId, const QString& sql) {
    ExecWith(db, "INSERT INTO chartqueries (CHARTID, QUERYID, QUERYNAME, QUERYDATA) VALUES (:ID, :Q, 'q', :SQL)",
             {{"ID", chartId}, {"Q", queryId}, {"SQL", sql}});
}

// The chart id and the query id together name the query that the series belongs to, so pass the
// same pair as to AddChartQuery.
inline void AddChartSeries(TVardelDatabase* db, int chartId, int queryId, const QString& name) {
    ExecWith(db, "INSERT INTO chartseries (CHARTID, QUERYID, SERIESNAME) VALUES (:ID, :Q, :NAME)",
             {{"ID", chartId}, {"Q", queryId}, {"NAME", name}});
}

// A parameter of a chart (table "chartparams", column CHARTID) or report.
inline void AddDefinitionParameter(TVardelDatabase* db, const char* table, const char* idColumn, int id,
                                   const QString& name, int type, const QString& value) {
    // The table and its id column are names, which a parameter cannot stand for, so they are put
    // into the text; "chartparams" and "CHARTID" give INSERT INTO chartparams (CHARTID, ...).
    ExecWith(db,
             QStringLiteral("INSERT INTO %1 (%2, PARNAME, PARTYPE, PARVALUE) VALUES (:ID, :NAME, :TYPE, :VALUE)")
                 .arg(QLatin1String(table), QLatin1String(idColumn)),
             {{"ID", id}, {"NAME", name}, {"TYPE", type}, {"VALUE", value}});
}

// The stylesheet goes to REPORTFILE and the package template to PACKAGETEMPLATE. A report without
// a package leaves the last two arguments at their empty defaults.
inline void AddReportRow(TVardelDatabase* db, int id, int location, int linkId, const QString& name,
                         const QString& contentType, const QByteArray& stylesheet,
                         const QString& packageMember = QString(), const QByteArray& packageTemplate = QByteArray()) {
    ExecWith(db,
             "INSERT INTO reports (REPORTID, LOCID, LINKID, ORDERNR, REPORTNAME, REPORTDESCRIPTION, DISPLAYMODE, "
             "DISPLAYRIGHT, WIDTH, HEIGHT, CONTENTTYPE, FILENAMEINPACKAGE, REPORTFILE, PACKAGETEMPLATE) VALUES (:ID, "
             ":LOC, :LINK, :ID2, :NAME, 'about', 0, 15, 640, 480, :TYPE, :MEMBER, :FILE, :PACKAGE)",
             {{"ID", id}, {"LOC", location}, {"LINK", linkId}, {"ID2", id}, {"NAME", name}, {"TYPE", contentType},
              {"MEMBER", packageMember}, {"FILE", stylesheet}, {"PACKAGE", packageTemplate}});
}

// Unlike chart queries, these carry no number and are told apart by their name within the report.
inline void AddReportQuery(TVardelDatabase* db, int reportId, const QString& name, const QString& sql) {
    ExecWith(db,
             "INSERT INTO reportqueries (REPORTID, QUERYNAME, QUERYDATA, BASETIMEOUT, DAYTIMEOUT, QUERYFLAGS) VALUES "
             "(:ID, :NAME, :SQL, 60, 0, 0)",
             {{"ID", reportId}, {"NAME", name}, {"SQL", sql}});
}

// As with charts and reports, the id doubles as the order number. The time is a date-time in days,
// handed over under a T_ name.
inline void AddAssetRow(TVardelDatabase* db, int id, int location, int linkId, const QString& name,
                        const QString& contentType, const QByteArray& data, int displayMode = 0,
                        int displayRight = 15, double time = 0) {
    ExecWith(db,
             "INSERT INTO DIGITALASSETS (ASSETID, LOCID, LINKID, ASSETNAME, ORDERNR, DISPLAYMODE, DISPLAYRIGHT, "
             "TIMEOFASSET, CONTENTTYPE, DESCRIPTION, ASSETDATA) VALUES (:ID, :LOC, :LINK, :NAME, :ID2, :MODE, "
             ":RIGHT, :T_TIME, :TYPE, 'about', :DATA)",
             {{"ID", id}, {"LOC", location}, {"LINK", linkId}, {"NAME", name}, {"ID2", id}, {"MODE", displayMode},
              {"RIGHT", displayRight}, {"T_TIME", time}, {"TYPE", contentType}, {"DATA", data}});
}

}  // namespace qorv::testing
