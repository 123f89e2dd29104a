#pragma once

#include <QString>
#include <QStringList>

#include "collector/core/import_lines.h"
#include "collector/core/import_outcome.h"
#include "datastore/common/date_time.h"

// Reads the text log of a ZELVO logger: a channel header ("T" line with name, unit and
// code lines, optionally MIN and MAX lines), data lines ("D": time, then triples of
// channel, value and status), NMEA transducer lines ("X": time and one sentence) and a
// memory line (ULMMC_CURRENTBLOCK). Makes one batch; a file of short lines only gives
// none. `now` stamps the station marker that the header adds. A bound that is no number
// ends the reading: the records made so far are in the batch and Failure says where.
// With a sink, the records go to it in slices of `sliceRecords` while the file is read;
// the batch holds the rest.
TImportOutcome ParseTextLog(TImportLines& lines, const QString& serialNumber, const QString& stationName,
                            TDateTime now, const TSliceSink& sink = {},
                            size_t sliceRecords = kImportSliceRecords);
TImportOutcome ParseTextLog(QStringList lines, const QString& serialNumber, const QString& stationName,
                            TDateTime now);
