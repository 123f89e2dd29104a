#pragma once

#include <QString>
#include <QStringList>

#include "collector/core/import_outcome.h"
#include "datastore/common/date_time.h"

// Reads a logger's JSON document: "device" (its information text), "channels" (code,
// name and unit of each) and "data" (samples with a compact "$ts" time and one value per
// channel code). Makes one batch whose records carry `rootLocation`; `now` stamps the
// information record. A document that is no object or whose braces do not close (a
// truncated upload) is read as far as it goes and reported in Failure.
TImportOutcome ParseJsonDocument(const QStringList& lines, const QString& serialNumber,
                                 const QString& stationName, int rootLocation, TDateTime now);

// The document the disk thread reads in place of a forwarded station's file: one value 1
// of the tag "FWDMSG" at the time of the file's name (its date and time parts).
QStringList ForwardedFileDocument(const QString& datePart, const QString& timePart);
