#pragma once

#include <QString>
#include <QStringList>

#include "collector/core/import_lines.h"
#include "collector/core/import_outcome.h"
#include "datastore/common/date_time.h"

// The two delimited-text layouts of the listed modules. Both make one batch whose
// records carry `rootLocation` (the station's root location from the station table).
// With a sink, the records go to it in slices of `sliceRecords` while the file is read;
// the batch holds the rest.

// Record-line files (".txt"): "L" lines name the channels (triples of channel, name and
// unit), "D" lines carry a compact time and pairs of channel and value (a value may end
// in a status mark), "I" lines the logger's information. `now` is the time of "I" lines
// before the first "D" line. A file of short lines only gives no batch.
TImportOutcome ParseRecordLineFile(TImportLines& lines, const QString& serialNumber,
                                   const QString& stationName, int rootLocation, TDateTime now,
                                   const TSliceSink& sink = {}, size_t sliceRecords = kImportSliceRecords);
TImportOutcome ParseRecordLineFile(QStringList lines, const QString& serialNumber, const QString& stationName,
                                   int rootLocation, TDateTime now);

// Column files (".csv"): lines 1 to 3 hold the column names, units and tag codes, then
// one row per time with the date and the time in the first two columns. The separator
// (";" or ",") is the 11th character of line 4; line 2 may begin with the date format.
// A file of fewer than four lines, with another separator or with a date format that
// does not read is refused (no batch). Line 2 or 3 with fewer columns than line 1 ends
// the reading at the first value of such a column.
TImportOutcome ParseColumnFile(TImportLines& lines, const QString& serialNumber, const QString& stationName,
                               int rootLocation, const TSliceSink& sink = {},
                               size_t sliceRecords = kImportSliceRecords);
TImportOutcome ParseColumnFile(const QStringList& lines, const QString& serialNumber,
                               const QString& stationName, int rootLocation);

// A value text of a ";"-separated column file: with a decimal comma, points are
// thousands separators ("1.234,5" is 1234.5); without one, a point is the decimal point.
double ReadSemicolonFileValue(const QString& text);
