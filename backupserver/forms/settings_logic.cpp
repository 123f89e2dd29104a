/*
 * Turns the stored backup settings into dialog values and back, and checks those values in
 * between. Filling shifts the stored period types to list positions, and the later steps work on
 * the same fields. Composing the example file name also decides whether the time and the date
 * format are usable, so both the checks and the saving run it first. Saving ignores that outcome,
 * so its caller needs a Ready result beforehand.
 */
#include "backupserver/forms/settings_logic.h"

#include <QFileInfo>
#include <cmath>

#include "backupserver/core/backup_settings.h"
#include "datastore/maintenance/database_kind.h"
#include "datastore/common/utilities.h"
#include "platform/paths.h"

namespace {

// A field of the time text (1-based position, two characters), 0 when it is no number.
int TimeField(const QString& text, int position) {
    // Position 4 of "12:34:56" gives 34. Unreadable text becomes 0 and so passes the later range
    // check, while an hour of 25 does not.
    bool ok = false;
    const int value = text.mid(position - 1, 2).toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

const QStringList& TBackupSettingsLogic::PeriodItems() {
    // The order is part of the stored format: position plus 4 is the period type, so week(s) at 1
    // is saved as 5. An entry put in front would change the meaning of existing files.
    static const QStringList items = {QStringLiteral("day(s)"), QStringLiteral("week(s)"), QStringLiteral("month(s)")};
    return items;
}

const QStringList& TBackupSettingsLogic::DelPeriodItems() {
    // Week(s) is type 5 here too, because this list starts one unit later and its offset is 5
    // instead of 4.
    static const QStringList items = {QStringLiteral("week(s)"), QStringLiteral("month(s)"),
                                      QStringLiteral("year(s)")};
    return items;
}

const QStringList& TBackupSettingsLogic::DateFormatItems() {
    // The empty last entry leaves the date out of the file name.
    static const QStringList items = {
        QStringLiteral("yyyymm"),          QStringLiteral("mmyyyy"),          QStringLiteral("yyyymmdd"),
        QStringLiteral("ddmmyyyy"),        QStringLiteral("mmddyyyy"),        QStringLiteral("yyyymmdd_hhnnss"),
        QStringLiteral("ddmmyyyy_hhnnss"), QStringLiteral("mmddyyyy_hhnnss"), QString()};
    return items;
}

QString TBackupSettingsLogic::FormCreate(const TVardelDatabase& connectionSettings,
                                         const qorv::platform::TIniFile& ini, TDateTime now) {
    QString message;
    const TDatabaseKind kind = DatabaseKindOf(connectionSettings);
    Extension = kind.Supported() ? kind.Extension() : QStringLiteral(".bak");
    if (!kind.Supported()) {
        message = QStringLiteral("%1 database(s) are not supported!").arg(kind.Provider);
        StartEnabled = false;
    }
    const TBackupSettings settings = TBackupSettings::Read(ini, kind.DefaultPrefix(), now);
    ScheduleDate = ToQDate(settings.ScheduleTime);
    ScheduleTimeText = FormatDateTime(QStringLiteral("hh:nn:ss"), settings.ScheduleTime);
    PeriodCount = qBound(1, settings.PeriodCount, 100);
    // Type 6 gives 2, month(s); a stored 9 gives 5, which is pulled back to 2 so that the index
    // fits the list.
    PeriodIndex = qBound(0, settings.PeriodType - 4, int(PeriodItems().size()) - 1);
    Prefix = settings.FileNamePrefix;
    DateFormat = settings.FileNameFormat;
    Trail = settings.FileNameTrail;
    RemovableMedia = settings.RemovableMedia;
    Directory = settings.BackupDirectory;
    DeleteMeasurements = settings.DeleteMeasurements;
    DelPeriodCount = qBound(1, settings.DeletePeriodCount, 120);
    DelPeriodIndex = qBound(0, settings.DeletePeriodType - 5, int(DelPeriodItems().size()) - 1);
    // Comes last because the example is composed from the fields set above.
    UpdateExample();
    return message;
}

bool TBackupSettingsLogic::UpdateExample(TDateTime* schedule) {
    TimeRed = false;
    FormatRed = false;
    bool valid = true;
    TDateTime time = 0;
    if (!TryEncodeTime(TimeField(ScheduleTimeText, 1), TimeField(ScheduleTimeText, 4), TimeField(ScheduleTimeText, 7),
                       0, time)) {
        time = 0;
        TimeRed = true;
        valid = false;
    }
    // The day is the whole part and the time the fraction: 06:00:00 adds 0.25. A faulty time has
    // become 0, so the example then shows midnight.
    const TDateTime when = FromQDate(ScheduleDate) + time;
    QString middle;
    if (!DateFormat.isEmpty()) {
        try {
            middle = FormatDateTime(DateFormat, when);
        } catch (...) {
            FormatRed = true;
            valid = false;
        }
    }
    Example = Prefix + middle + Trail + Extension;
    if (schedule) {
        *schedule = when;
    }
    return valid;
}

// Stops at the first fault, so marks belonging to checks not reached keep their earlier state.
TBackupSettingsLogic::TCheckResult TBackupSettingsLogic::CheckBeforeSave() {
    if (!UpdateExample()) {
        return TCheckResult::Faulty;
    }
    ExampleRed = Example.isEmpty() || !IsValidFileName(Example);
    if (ExampleRed) {
        return TCheckResult::Faulty;
    }
    DirRed = !RemovableMedia && (Directory.isEmpty() || !QFileInfo(Directory).isDir());
    return DirRed ? TCheckResult::Faulty : TCheckResult::Ready;
}

QString TBackupSettingsLogic::DeleteQuestion() const {
    return QStringLiteral("Really want to delete measurement data older then: %1 %2?")
        .arg(DelPeriodCount)
        .arg(DelPeriodItems().value(DelPeriodIndex));
}

// The extension is not written, since FormCreate derives it from the database kind.
bool TBackupSettingsLogic::Save(qorv::platform::TIniFile& ini) {
    TBackupSettings settings;
    UpdateExample(&settings.ScheduleTime);
    settings.PeriodCount = PeriodCount;
    settings.PeriodType = PeriodIndex + 4;
    settings.FileNamePrefix = Prefix;
    settings.FileNameFormat = DateFormat;
    settings.FileNameTrail = Trail;
    settings.RemovableMedia = RemovableMedia;
    settings.BackupDirectory = Directory;
    settings.DeleteMeasurements = DeleteMeasurements;
    settings.DeletePeriodCount = DelPeriodCount;
    settings.DeletePeriodType = DelPeriodIndex + 5;
    return settings.Write(ini);
}
