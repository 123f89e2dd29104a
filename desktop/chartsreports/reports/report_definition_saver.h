#pragma once

#include <QByteArray>
#include <QString>

#include "datastore/common/date_time.h"

class TReportDefinitionDraft;
class TVardelDatabase;

// The schedule times as OK's checks computed them; unused when scheduling is off.
struct TReportSaveTimes {
    TDateTime Start = 0;
    TDateTime Schedule = 0;
};

// Writes the draft in one transaction: the REPORTS row (a new report takes a new id,
// ORDERNR and LINKID the same, inside the transaction; a stored report is deleted and
// inserted again), the content type and stylesheet into the link id's row (with the
// package member and template when packaged), REPORTQUERIES numbered in list order
// under the link id, REPORTPARAMS under the report id and, for a linked report, under
// the link id with the linked values. The draft is never changed, so a failed new save
// stays new and a retry takes a fresh id. Returns the report's id; on failure rolls back
// and returns 0 with the message in `error`. The checks run before; first a stylesheet
// that does not parse is refused (RefusedReportStylesheet), then every query is run
// once read-only (RefusedStoredQuery): a writing one is refused, nothing is written.
int SaveReportDefinition(TVardelDatabase* connection, const TReportDefinitionDraft& draft,
                         const TReportSaveTimes& times, QString& error);

// Why the draft's stylesheet, with its parameters substituted as a rendering does,
// cannot be used: it does not parse as XML. Names the line (also in `*line`, from 1;
// 0 without one). Empty when it parses or is empty (a report without stylesheet).
QString RefusedReportStylesheet(TVardelDatabase* connection, const TReportDefinitionDraft& draft,
                                int* line = nullptr);

// The stylesheet as REPORTFILE holds it: UTF-8, each line ended by CR LF.
QByteArray ReportStylesheetBytes(const QString& stylesheet);
