#pragma once

#include <QByteArray>
#include <QString>

#include "datastore/common/date_time.h"

// "yyyymmddhhnnss" (any tail may be missing); the current time when empty or invalid.
TDateTime ParseTimestampParam(const QString& text);
// "dd-mmm-yyyy" or "dd-mmm-yyyy hh:nn:ss", months in English short form.
QString FormatWebDate(TDateTime value, bool dateOnly);
// The same text appended to a buffer (it is ASCII).
void AppendWebDate(QByteArray& out, TDateTime value, bool dateOnly);
