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
