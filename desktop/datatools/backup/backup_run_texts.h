#pragma once

#include <QString>

// The result page's texts of a run, by mode.

// "Database backup completed!" and the other modes' lines (not backup and compact,
// whose line follows its compaction).
QString CompletionText(int mode);
// The text of a run that failed outside a row: the mode's line, the reason and, for a
// backup and an import, the statements the run was on.
QString RunFailureText(int mode, const QString& message, const QString& sourceStatement,
                       const QString& destinationStatement);
// A row that the destination refused, counted from 1.
QString RowFailureText(int rowNumber, const QString& message, const QString& sourceStatement,
                       const QString& destinationStatement);
QString EndedText(const QString& when);
// "year(s)", "month(s)", "week(s)" for the period index 0, 1, 2.
QString CleanupPeriodText(int periodIndex);
// The period type of CleanupAgeDays for the period index.
int CleanupPeriodTypeOfIndex(int periodIndex);
