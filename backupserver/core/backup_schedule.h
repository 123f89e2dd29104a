#pragma once

#include <QString>

#include "datastore/common/date_time.h"

struct TBackupSettings;

// The backup file of a schedule: prefix, the scheduled time in the format (none when
// the format is empty), trail and extension. The scheduled time, not the current one,
// so a late or repeated backup bears the date of its schedule.
QString BackupFileName(const TBackupSettings& settings, TDateTime scheduleTime, const QString& extension);

// True for a backup interval that moves the schedule forward: a count of at least 1
// and a period type that AddPeriod knows.
bool IsUsableInterval(int periodCount, int periodType);

// The first point of the schedule's grid that is not before `now`: missed periods are
// skipped, not caught up. An unusable interval counts as one day.
TDateTime NextScheduleTime(TDateTime scheduleTime, int periodType, int periodCount, TDateTime now);
