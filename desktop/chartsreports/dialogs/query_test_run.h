#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"

class TReportParameter;
class TVardelDatabase;

// What a chart or report query is tried with: the caller's location, period and
// parameters, and the time-outs being edited.
struct TQueryTestInput {
    TVardelDatabase* database = nullptr;
    int locationId = 0;
    TDateTime periodStart = 0;
    TDateTime periodEnd = 0;
    const QList<TReportParameter*>* parameters = nullptr;
    int baseTimeout = 60;
    int dayTimeout = 0;
};

// The rows of a test, copied: the query is closed once they are read.
struct TQueryTestResult {
    QStringList columns;
    QList<QStringList> rows;
    // The command time-out the query ran with, in seconds.
    int commandTimeout = 0;
};

// The most rows a test reads.
inline constexpr int kQueryTestRows = 4000;

// Runs the SQL text as a chart or report runs it (parameters applied, period and
// location bound), read-only (see TReadOnlyRun). False with the failure's message.
bool RunQueryTest(const TQueryTestInput& input, const QString& sql, TQueryTestResult* result, QString* error);

// A query of a chart or report definition about to be saved.
struct TStoredQueryText {
    QString name;
    QString sql;  // as written
    int baseTimeout = 60;
    int dayTimeout = 0;
};

// Runs each query once as a stored one runs (RunQueryTest: read-only, the parameters
// substituted first) for the location and an empty period, before a definition is
// saved: whatever route brought it in (the query editor, an archive, a substitute-text
// parameter changed after the query's test), a text that writes, holds a further
// statement or does not run is refused, naming the query. Empty when every query ran.
QString RefusedStoredQuery(TVardelDatabase* database, int locationId, const QList<TReportParameter*>& parameters,
                           const QList<TStoredQueryText>& queries);
