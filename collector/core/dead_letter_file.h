#pragma once

#include <QString>

class TPointRecord;

// Points that the store thread gave up on lie in the dead-letter file beside the
// pending-points file ("<folder>/<name>.dead" for "<folder>/<name>.dat"): for each, a
// line "# yyyy-mm-dd hh:nn:ss" + the reason, then the record's line as in the
// pending-points file. Without the "#" lines the file can be queued again as a
// pending-points file once the cause is mended.
QString DeadLetterFileName(const QString& pendingPointsFile);

// Appends the point with the reason and flushes it to disk; false (and `error`) when
// that failed, in which case the caller keeps the point.
bool AppendDeadLetter(const QString& fileName, const TPointRecord& record, const QString& reason,
                      QString* error = nullptr);
