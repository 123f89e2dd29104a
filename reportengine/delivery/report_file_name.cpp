/*
 * Joins prefix, date part and trail and replaces the location placeholder last, so it works in any
 * of the three.
 */
#include "reportengine/delivery/report_file_name.h"

#include "datastore/values/value_format.h"

QString ReportFileName(const QString& prefix, const QString& format, const QString& trail, int fileNameMode,
                       TDateTime deliveryTime, TDateTime periodStart, TDateTime periodEnd,
                       const QString& locationCode) {
    QString date;
    if (!format.isEmpty()) {
        // The mask drops the flag bits: 0x11 gives 1, the period's start.
        const int mode = fileNameMode & kFileNameDateMask;
        date = FormatDateTime(format, mode == 0 ? deliveryTime : mode == 1 ? periodStart : periodEnd);
    }
    return ReplaceAllText(prefix + date + trail, QStringLiteral("<LOCCODE>"), locationCode);
}
