#pragma once

#include <QList>
#include <QString>

class TVardelDatabase;
class TVardelQuery;

// One query of a report: its dataset name (QUERYNAME) and the query, made read-only and
// forward-only with the row's time-outs, its QUERYFLAGS in Flags and its SQL text set.
struct TNamedQuery {
    QString Name;
    TVardelQuery* Query = nullptr;
};
// The queries of a report in dataset order; the caller owns the queries.
using TReportQueryList = QList<TNamedQuery>;

// Report query flags (QUERYFLAGS).
inline constexpr int kQueryCsvOnly = 0x01;         // the dataset holds only its CSV text
inline constexpr int kQueryProhibitEmpty = 0x10;  // no rows fail the whole report

// Empties the list (FreeReportQueries), then reads the rows of REPORTQUERIES of the
// definition ordered by QUERYNAME into it. BASETIMEOUT, DAYTIMEOUT and QUERYFLAGS that
// cannot be read count as 60, 0 and 0. False when the rows cannot be read, with the
// reason in the connection's LastError; the list then holds the queries made so far.
// `definitionId` is the report's LINKID when that is 1 or more, else its own id.
bool LoadReportQueries(TVardelDatabase* connection, int definitionId, TReportQueryList& list);

// Frees every query of the list and empties it.
void FreeReportQueries(TVardelDatabase* connection, TReportQueryList& list);
