#pragma once

#include <QString>

#include "collector/core/point_queue.h"

// What an import parser made of one file: at most one batch for the point queue, and
// why the file was refused or its reading broke off. A file with a failure is kept for
// the operator instead of being deleted.
struct TImportOutcome {
    bool HasBatch = false;  // a batch was made (it may be empty)
    TPointBatch Batch;
    QString Failure;  // empty when the file was read whole

    bool Failed() const { return !Failure.isEmpty(); }
};

// A line of the file as a failure report quotes it (empty lines are gone by then, so a
// line number would not match the file).
inline QString QuotedLine(const QString& line) {
    constexpr int kMost = 60;
    return QLatin1Char('"') + (line.size() > kMost ? line.left(kMost) + QStringLiteral("...") : line) +
           QLatin1Char('"');
}

// The outcome of a file refused before anything was read.
inline TImportOutcome RefusedImport(const QString& why) {
    TImportOutcome outcome;
    outcome.Failure = why;
    return outcome;
}
