#pragma once

#include <QString>

namespace qorv::platform {
class TIniFile;
}

// The backup server's settings in its INI file (section SETTINGS), read by the program
// at its start and written by its settings dialog. The program itself writes only
// "scheduletime", "servicerunning" and "BackupError".
struct TBackupSettings {
    // The next scheduled backup (a date-time); default today 00:00.
    double ScheduleTime = 0;
    int PeriodCount = 1;
    // A period type of AddPeriod: 4 day, 5 week, 6 month.
    int PeriodType = 4;
    QString FileNamePrefix;
    QString FileNameFormat;
    QString FileNameTrail;
    bool RemovableMedia = false;
    QString BackupDirectory;
    bool DeleteMeasurements = false;
    int DeletePeriodCount = 3;
    // 5 weeks, 6 months, anything else years. Years by default: deleting less is the
    // safe side when the key is missing.
    int DeletePeriodType = 7;

    // Missing keys take the defaults above; the schedule defaults to the day of `now`,
    // the prefix to `defaultPrefix` and the directory to the program folder's "database".
    static TBackupSettings Read(const qorv::platform::TIniFile& ini, const QString& defaultPrefix, double now);
    // Writes every key above in one update; false when the file could not be written.
    bool Write(qorv::platform::TIniFile& ini) const;
};

// "%lf" in the C locale, as the schedule is kept.
QString ScheduleTimeText(double scheduleTime);
// A C-style conversion: the leading number of the text, 0 when there is none.
double ParseScheduleTime(const QString& text);

inline constexpr const char* kScheduleTimeKey = "scheduletime";
inline constexpr const char* kServiceRunningKey = "servicerunning";
inline constexpr const char* kBackupErrorKey = "BackupError";
