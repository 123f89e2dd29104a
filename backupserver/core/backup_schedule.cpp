#include "backupserver/core/backup_schedule.h"

#include "backupserver/core/backup_settings.h"
#include "datastore/common/period.h"

QString BackupFileName(const TBackupSettings& settings, TDateTime scheduleTime, const QString& extension) {
    const QString middle =
        settings.FileNameFormat.isEmpty() ? QString() : FormatDateTime(settings.FileNameFormat, scheduleTime);
    return settings.FileNamePrefix + middle + settings.FileNameTrail + extension;
}

bool IsUsableInterval(int periodCount, int periodType) {
    return periodCount >= 1 && periodType >= ptSecond && periodType <= ptYear;
}

TDateTime NextScheduleTime(TDateTime scheduleTime, int periodType, int periodCount, TDateTime now) {
    if (!IsUsableInterval(periodCount, periodType)) {
        periodType = ptDay;
        periodCount = 1;
    }
    while (scheduleTime < now) {
        const TDateTime next = AddPeriod(scheduleTime, periodType, periodCount);
        // A step that does not move (a count too large for the calendar) must not hang
        // the timer: one day then.
        scheduleTime = next > scheduleTime ? next : AddPeriod(scheduleTime, ptDay, 1);
    }
    return scheduleTime;
}
