#pragma once

#include <QString>
#include <QStringList>

#include "collector/core/point_queue.h"
#include "datastore/common/date_time.h"

// The records of a mail whose body is a small table: line 1 the column names, line 2
// their units, then data lines whose first field is the time ("yy/mm/dd hh:nn:ss") and
// the others the columns' values, all separated by ";". The first record marks the
// station's call at the mail's date; each column from the second on becomes a tag named
// like the column. False, with no records, for a body of fewer than three lines.
bool BuildBodyRecords(const QString& station, TDateTime mailDate, const QStringList& lines,
                      TPointBatch& batch);

// Columns of the same name (case ignored) get their units appended, or "_" when both
// have none, so that each column is a tag of its own.
void MakeColumnNamesDistinct(QStringList& names, const QStringList& units);
