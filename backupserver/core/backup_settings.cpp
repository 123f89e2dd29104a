/*
 * Carries the backup settings between the INI file and TBackupSettings. Read and Write use the
 * same keys, so a key added to one belongs in the other. The schedule is stored as a decimal day
 * number, which ScheduleTimeText writes and ParseScheduleTime reads back.
 */
#include "backupserver/core/backup_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "datastore/common/date_time.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "unattended/program_files.h"

namespace {

const QString kSection = QLatin1String(kSettingsSection);

}  // namespace

// Six decimals of a day are steps of about 0.09 s. 45000.25, which is 06:00 on day 45000, becomes
// "45000.250000".
QString ScheduleTimeText(double scheduleTime) {
    char text[64];
    // snprintf follows LC_NUMERIC, which every program keeps at "C".
    std::snprintf(text, sizeof text, "%lf", scheduleTime);
    QString result = QString::fromLatin1(text);
    // A decimal comma would end the parsing at the whole day and lose the time.
    result.replace(QLatin1Char(','), QLatin1Char('.'));
    return result;
}

double ParseScheduleTime(const QString& text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    char* end = nullptr;
    const double value = std::strtod(bytes.constData(), &end);
    // strtod also accepts "inf" and "nan" and overflows to infinity; those become 0, like text
    // without a number.
    return std::isfinite(value) ? value : 0;
}

TBackupSettings TBackupSettings::Read(const qorv::platform::TIniFile& ini, const QString& defaultPrefix,
                                      double now) {
    TBackupSettings settings;
    const auto text = [&](const char* key, const QString& fallback) {
        return ini.ReadString(kSection, QLatin1String(key), fallback);
    };
    const auto number = [&](const char* key, int fallback) { return ini.ReadInteger(kSection, QLatin1String(key), fallback); };
    // The fallback passes through the same parser as a stored value. For a `now` of 45000.75 it is
    // "45000", the start of that day.
    settings.ScheduleTime =
        ParseScheduleTime(text(kScheduleTimeKey, QString::number(static_cast<qint64>(std::floor(now)))));
    settings.PeriodCount = number("periodcnt", 1);
    settings.PeriodType = number("periodtype", 4);
    settings.FileNamePrefix = text("filenameprefix", defaultPrefix);
    settings.FileNameFormat = text("filenameformat", QString());
    settings.FileNameTrail = text("filenametrail", QString());
    // Flags are true for any number above 0; Write stores them as 1 or 0.
    settings.RemovableMedia = number("removablemedia", 0) > 0;
    settings.BackupDirectory =
        text("backupdirectory", qorv::platform::ProgramFolder() + QStringLiteral("/database"));
    settings.DeleteMeasurements = number("deletemeasurements", 0) > 0;
    settings.DeletePeriodCount = number("deleteperiodcnt", 3);
    settings.DeletePeriodType = number("deleteperiodtype", 7);
    return settings;
}

// Leaves "servicerunning" and "BackupError" alone, as they belong to the running program.
bool TBackupSettings::Write(qorv::platform::TIniFile& ini) const {
    return ini.Update([this](qorv::platform::IniDocument& document) {
        const auto put = [&](const char* key, const QString& value) {
            document.SetValue(kSection, QLatin1String(key), value);
        };
        put(kScheduleTimeKey, ScheduleTimeText(ScheduleTime));
        put("periodcnt", QString::number(PeriodCount));
        put("periodtype", QString::number(PeriodType));
        put("filenameprefix", FileNamePrefix);
        put("filenameformat", FileNameFormat);
        put("filenametrail", FileNameTrail);
        put("removablemedia", RemovableMedia ? QStringLiteral("1") : QStringLiteral("0"));
        put("backupdirectory", BackupDirectory);
        put("deletemeasurements", DeleteMeasurements ? QStringLiteral("1") : QStringLiteral("0"));
        put("deleteperiodcnt", QString::number(DeletePeriodCount));
        put("deleteperiodtype", QString::number(DeletePeriodType));
    });
}
