#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"

namespace qorv::platform {
class TIniFile;
}
class TVardelDatabase;

// What the backup server's settings dialog shows and checks, without a window: the
// form copies its controls into these fields, calls the handlers and shows the results
// (the red marks, the example, the enabled state).
class TBackupSettingsLogic {
public:
    // The controls' values.
    QDate ScheduleDate;
    QString ScheduleTimeText = QStringLiteral("00:00:00");
    int PeriodCount = 1;
    // 0 day(s), 1 week(s), 2 month(s): the period type less 4.
    int PeriodIndex = 0;
    QString Prefix;
    QString DateFormat;
    QString Trail;
    QString Extension = QStringLiteral(".bak");
    QString Example;
    bool RemovableMedia = false;
    QString Directory;
    bool DeleteMeasurements = false;
    int DelPeriodCount = 3;
    // 0 week(s), 1 month(s), 2 year(s): the clean-up period type less 5.
    int DelPeriodIndex = 2;

    // Marks of faulty input (shown red) and whether saving is possible at all.
    bool TimeRed = false;
    bool FormatRed = false;
    bool ExampleRed = false;
    bool DirRed = false;
    bool StartEnabled = true;

    static const QStringList& PeriodItems();
    static const QStringList& DelPeriodItems();
    static const QStringList& DateFormatItems();

    // Start values, the proposed prefix and extension from the database settings, then
    // the INI file. Returns the message to show when the database cannot be backed up
    // (saving is then disabled), else an empty text.
    QString FormCreate(const TVardelDatabase& connectionSettings, const qorv::platform::TIniFile& ini, TDateTime now);

    // Composes the example file name; false when the time or the format cannot be used.
    bool UpdateExample(TDateTime* schedule = nullptr);

    enum class TCheckResult { Faulty, Ready };
    // The checks before the save question (time, format, example name, directory).
    TCheckResult CheckBeforeSave();
    // "Really want to delete measurement data older then: 3 month(s)?"
    QString DeleteQuestion() const;
    // Writes every setting; false when the file could not be written.
    bool Save(qorv::platform::TIniFile& ini);
};

inline constexpr const char* kSettingsCaption = "Backup Service - Properties";
