#pragma once

#include <QString>

#include "datastore/common/date_time.h"

// FILENAMEMODE bits of REPORTS: the low four bits name the time of the file name's date
// part (0 the delivery, 1 the period's start, 2 the period's end), 0x10 appends to an
// existing file, 0x20 sends a mail with high priority.
inline constexpr int kFileNameDateMask = 15;
inline constexpr int kFileNameAppend = 0x10;
inline constexpr int kFileNameUrgentMail = 0x20;

// The name of a delivered report file: prefix + the date part + trail, each "<LOCCODE>"
// (in any letter case) replaced by the location's code. The date part is empty when the
// format is empty, else the format applied to the delivery time (mode & 15 == 0), the
// period's start (1) or its end (any other mode). Empty prefix, format and trail give an
// empty name: the report goes into a mail's body.
QString ReportFileName(const QString& prefix, const QString& format, const QString& trail, int fileNameMode,
                       TDateTime deliveryTime, TDateTime periodStart, TDateTime periodEnd,
                       const QString& locationCode);
