#pragma once

#include <QString>

#include "collector/core/point_queue.h"
#include "datastore/common/date_time.h"

// A logger's SMS as point records. The text's first line holds the station's serial
// number, the start time (ten digits ddmmyyhhnn, the year counted from 2000) and the
// interval (one character, ignored, then the minutes); every later line a tag's code and
// its values at the start time, one interval later, and so on. Fields are separated by
// blanks (double quotes group). Times are taken as the logger wrote them.
struct TSmsImport {
    QString Station;     // empty when line 1 gives none (then there are no records)
    TPointBatch Records;  // the station's sign of life first, then the values line by line
};

// False, with the reason in `error`, for a start time that does not exist. A text
// without lines, or whose first line has fewer than three fields, gives no records:
// such a message names no station and no time to give its values. `now` is the time of
// the station's sign of life.
bool BuildSmsImport(const QString& text, TDateTime now, TSmsImport& result, QString& error);
