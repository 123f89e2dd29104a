#pragma once

#include <QByteArray>
#include <QString>

#include "collector/transports/serial/radio_frames.h"
#include "datastore/common/date_time.h"

// A good radio frame as a text import file: MODULE_station_serial_yymmdd_hhnnss.zzz.txt
// holding the data lines, each ended by CR LF. The header's parts come from the air: each
// is made fit for a file name, and module and serial number lose their "_", which would
// shift the parts the disk thread reads from the name.
QString RadioImportFileName(const TRadioFrame& frame, TDateTime time);
QByteArray RadioImportFileContent(const TRadioFrame& frame);

// Writes the frame's file into the import folder under a name no other file has: when
// the name of `now` is taken, the next millisecond's. The path written goes to `path`;
// false, with the reason in `error`, when it could not be written.
bool WriteRadioImportFile(const QString& importDirectory, const TRadioFrame& frame, TDateTime now,
                          QString& path, QString& error);
