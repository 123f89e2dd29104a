/*
 * Turns a report draft into the members of a zip archive and fills a draft from such an archive.
 * On export the scalar fields become keys of the SETTINGS section, the longer parts get their own
 * sections, and the template bytes go into a second member. Import first checks the numbers and
 * reads description, stylesheet, parameters and queries into locals, since these steps can refuse
 * the archive, and only then overwrites the draft. The writing and reading functions share key
 * names and bit layout, so a change to one needs the same change in the other.
 */
#include "desktop/chartsreports/reports/report_archive.h"

#include <QMap>

#include "desktop/chartsreports/archives/archive_files.h"
#include "desktop/chartsreports/archives/archive_sections.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "reportengine/package/archive_text.h"
#include "platform/ini_document.h"

using qorv::platform::IniDocument;

namespace {

const QString kReportArchiveSettings = QStringLiteral("SETTINGS");
// "filenamemode" packs three fields into one number: the file name mode in the low four bits, then
// append and high priority. Mode 2 with both flags is 2 + 16 + 32 = 50, and 50 & 0x0F gives the 2
// back.
constexpr int kReportArchiveModeBits = 0x0F;
constexpr int kReportArchiveAppendBit = 0x10;
constexpr int kReportArchivePriorityBit = 0x20;
// Unit indexes 0 to 5 are accepted on import; a higher one becomes -1, no unit.
constexpr int kReportArchivePeriodUnits = 6;
// 0001-01-01 and the last second of 9999-12-31 as day numbers.
constexpr double kReportArchiveFirstDay = -693593;
constexpr double kReportArchiveLastDay = 2958465 + 86399.0 / 86400.0;
// Half a second, so that the stored day fractions round to whole seconds.
constexpr double kReportArchiveHalfSecond = 0.5 / 86400.0;

void SetReportArchiveValue(IniDocument& ini, const char* key, const QString& value) {
    ini.SetValue(kReportArchiveSettings, QLatin1String(key), value);
}

void SetReportArchiveValue(IniDocument& ini, const char* key, int value) {
    SetReportArchiveValue(ini, key, QString::number(value));
}

int ReportArchiveInt(const IniDocument& ini, const char* key, int fallback) {
    return ArchiveInt(ini, kReportArchiveSettings, QLatin1String(key), fallback);
}

QString ReportArchiveString(const IniDocument& ini, const char* key, const QString& fallback) {
    return ini.Value(kReportArchiveSettings, QLatin1String(key)).value_or(fallback);
}

// A day number written with "%lf"; text that is no number gives `fallback`.
double ReportArchiveTime(const IniDocument& ini, const char* key, double fallback) {
    bool ok = false;
    const double value = ReportArchiveString(ini, key, QString()).trimmed().toDouble(&ok);
    return ok ? value : fallback;
}

void WriteReportArchiveQueries(const TReportDefinitionDraft& draft, IniDocument& ini) {
    for (int n = 0; n < draft.Queries.size(); ++n) {
        const TReportDraftQuery& query = draft.Queries[n];
        // Queries are numbered from 1 in the archive: the draft's first query, index 0, is written
        // as number 1.
        WriteArchiveQuery(ini, {n + 1, query.Name, query.BaseTimeout, query.DayTimeout, query.Flags, query.Sql, {}},
                           true);
    }
}

void AddReportArchiveQueries(const QList<TArchiveQuery>& archivedQueries, TReportDefinitionDraft& draft) {
    QList<TReportDraftQuery> queries;
    queries.reserve(archivedQueries.size());
    for (const TArchiveQuery& archived : archivedQueries) {
        // The initializer is positional. `Sql` comes second here but after the flags in the one
        // WriteArchiveQuery takes, so the two must not be copied from each other.
        queries.append({archived.Name, archived.Sql, archived.BaseTimeout, archived.DayTimeout, archived.Flags});
    }
    // The archive replaces the draft's queries; without the clear they would be added to the old
    // ones.
    draft.Queries.clear();
    AddReportQueries(draft, queries);  // the editor's list is sorted by name
}

// The numbers of SETTINGS that must lie in their field's range: the editor's spin
// boxes, and the dates of a date-time column (years 1 to 9999). Beyond them the
// schedule's arithmetic would overflow.
void CheckReportArchiveNumbers(const IniDocument& ini) {
    static const struct {
        const char* key;
        double low, high;
    } kRanges[] = {
        {"width", 4, 1920},
        {"height", 4, 1200},
        {"refreshrate", 1, 300},
        {"periodcnt", 1, 100},
        {"starttime", kReportArchiveFirstDay, kReportArchiveLastDay},
        {"scheduletime", kReportArchiveFirstDay, kReportArchiveLastDay},
    };
    // A number out of range ends the import with EArchiveRefused, so this runs inside the caller's
    // try block and before the draft is touched.
    for (const auto& range : kRanges) {
        ArchiveNumberInRange(ini, kReportArchiveSettings, QLatin1String(range.key), 0, range.low, range.high);
    }
}

void ReadReportArchiveSchedule(const IniDocument& ini, TDateTime now, TReportDefinitionDraft& draft) {
    const int periodType = ReportArchiveInt(ini, "periodtype", 0);
    // Types below the offset stand for a report without a period and get day units. From the
    // offset on the type is the offset plus the unit index: offset + 2 gives index 2, offset + 6
    // is past the last unit and gives -1.
    draft.PeriodUnitIndex = periodType < kReportPeriodTypeOffset ? kReportDayUnitIndex
                            : periodType - kReportPeriodTypeOffset < kReportArchivePeriodUnits
                                ? periodType - kReportPeriodTypeOffset
                                : -1;
    draft.PeriodCount = ReportArchiveInt(ini, "periodcnt", 1);
    // The archive keeps six decimals of a day, which can land just short of the second. 08:00:00
    // is stored as .333333, or 28799.97 seconds, which still lies in 07:59:59; half a second more
    // gives 28800.47 and the right time.
    const TDateTime start = ReportArchiveTime(ini, "starttime", now - 1) + kReportArchiveHalfSecond;
    const TDateTime schedule = ReportArchiveTime(ini, "scheduletime", now - 1) + kReportArchiveHalfSecond;
    const bool timed = periodType >= kReportPeriodTypeOffset;
    // Without a period the archived dates are dropped for yesterday and today, while the times of
    // day below are still taken from the archive.
    draft.StartDate = timed ? DateOf(start) : DateOf(now) - 1;
    draft.ScheduleDate = timed ? DateOf(schedule) : DateOf(now);
    draft.StartTimeText = FormatDateTime(QStringLiteral("hh:nn:ss"), start);
    draft.ScheduleTimeText = FormatDateTime(QStringLiteral("hh:nn:ss"), schedule);
}

void ReadReportArchiveSettings(const IniDocument& ini, const QByteArray& templateBytes, bool hasTemplate,
                               const QString& archiveFileName, TDateTime now, TReportDefinitionDraft& draft) {
    draft.Name = ReportArchiveString(ini, "name", archiveFileName);
    draft.ContentType = ReportArchiveString(ini, "contenttype", QString());
    // Only the low five bits are kept, on import as on export: 47 & 0x1F gives 15.
    draft.DisplayRight = ReportArchiveInt(ini, "displayright", 15) & 0x1F;
    draft.PackageMember = ReportArchiveString(ini, "filenameinpackage", QString());
    // Packaging has no key of its own. The export writes the member name only for a packaged
    // report, so a name that is present means packaged.
    draft.Packaged = !draft.PackageMember.isEmpty();
    // An archive without a template member leaves the draft's present template bytes in place.
    if (hasTemplate) {
        draft.PackageTemplate = templateBytes;
    }
    draft.Instrument = ReportArchiveInt(ini, "displaymode", 0) > 0;
    // The picture size falls back to the draft's own values, not to fixed defaults as the size and
    // refresh rate below do.
    draft.JpgX = ReportArchiveInt(ini, "jpgx", draft.JpgX);
    draft.JpgY = ReportArchiveInt(ini, "jpgy", draft.JpgY);
    draft.Width = ReportArchiveInt(ini, "width", 160);
    draft.Height = ReportArchiveInt(ini, "height", 160);
    draft.RefreshRate = ReportArchiveInt(ini, "refreshrate", 60);
    ReadReportArchiveSchedule(ini, now, draft);
    const int mode = ReportArchiveInt(ini, "filenamemode", 0);
    draft.FormatModeIndex = mode & kReportArchiveModeBits;
    draft.Append = (mode & kReportArchiveAppendBit) != 0;
    draft.HighPriority = (mode & kReportArchivePriorityBit) != 0;
    draft.FileNameTrail = ReportArchiveString(ini, "filenametrail", QStringLiteral(".htm"));
    draft.FileNamePrefix = ReportArchiveString(ini, "filenameprefix", QStringLiteral("rep_"));
    draft.FileNameFormat = ReportArchiveString(ini, "filenameformat", QStringLiteral("yyyymmdd"));
    draft.Addressee = ReportArchiveString(ini, "addressee", QString());
}

}  // namespace

QStringList ReportArchiveMemberNames() {
    return {QString::fromLatin1(kReportArchiveSettingsMember), QString::fromLatin1(kReportArchiveTemplateMember),
            QString::fromLatin1(kReportArchiveOldSettingsMember), QString::fromLatin1(kReportArchiveOldTemplateMember)};
}

// Writes the draft as INI text that ImportReportDefinition can read back. The times come from the
// caller because the draft holds dates and time texts apart, not the combined values stored here.
QString ReportArchiveSettingsText(const TReportDefinitionDraft& draft, const TReportArchiveTimes& times) {
    IniDocument ini;
    SetReportArchiveValue(ini, "type", QStringLiteral("report"));
    SetReportArchiveValue(ini, "name", draft.Name);
    SetReportArchiveValue(ini, "contenttype", draft.ContentType);
    SetReportArchiveValue(ini, "displayright", draft.DisplayRight & 0x1F);
    if (draft.Packaged) {
        SetReportArchiveValue(ini, "filenameinpackage", draft.PackageMember);
    }
    SetReportArchiveValue(ini, "displaymode", draft.Instrument ? 1 : 0);
    SetReportArchiveValue(ini, "jpgx", draft.JpgX);
    SetReportArchiveValue(ini, "jpgy", draft.JpgY);
    SetReportArchiveValue(ini, "width", draft.Width);
    SetReportArchiveValue(ini, "height", draft.Height);
    SetReportArchiveValue(ini, "refreshrate", draft.RefreshRate);
    // An index of -1, no unit, is written as one below the offset. An import reads that as a
    // report without a period and sets day units.
    SetReportArchiveValue(ini, "periodtype", draft.PeriodUnitIndex + kReportPeriodTypeOffset);
    SetReportArchiveValue(ini, "periodcnt", draft.PeriodCount);
    SetReportArchiveValue(ini, "starttime", QString::asprintf("%lf", times.Start));
    SetReportArchiveValue(ini, "scheduletime", QString::asprintf("%lf", times.Schedule));
    // qMax keeps an index of -1 out of the OR: -1 has all bits set and would read back as mode 15
    // with append and high priority on.
    SetReportArchiveValue(ini, "filenamemode",
                          qMax(0, draft.FormatModeIndex) | (draft.Append ? kReportArchiveAppendBit : 0) |
                              (draft.HighPriority ? kReportArchivePriorityBit : 0));
    SetReportArchiveValue(ini, "filenameprefix", draft.FileNamePrefix);
    SetReportArchiveValue(ini, "filenameformat", draft.FileNameFormat);
    SetReportArchiveValue(ini, "filenametrail", draft.FileNameTrail);
    SetReportArchiveValue(ini, "addressee", draft.Addressee);
    if (!draft.Description.isEmpty()) {
        WriteArchiveLines(ini, QStringLiteral("DESCRIPTION"), draft.Description);
    }
    if (!draft.Stylesheet.isEmpty()) {
        WriteArchiveLines(ini, QStringLiteral("XSL"), draft.Stylesheet);
    }
    WriteArchiveParameters(ini, draft.Parameters);
    WriteReportArchiveQueries(draft, ini);
    return ini.Text();
}

QList<ZipMember> ReportArchiveMembers(const TReportDefinitionDraft& draft, const TReportArchiveTimes& times) {
    // Only the settings text is encoded; the template's bytes are stored as they are.
    QList<ZipMember> members{
        {QString::fromLatin1(kReportArchiveSettingsMember), EncodeArchiveText(ReportArchiveSettingsText(draft, times))}};
    if (draft.Packaged && !draft.PackageTemplate.isEmpty()) {
        members.append({QString::fromLatin1(kReportArchiveTemplateMember), draft.PackageTemplate});
    }
    return members;
}

TReportImportResult ImportReportDefinition(const QByteArray& fileBytes, const QString& archiveFileName,
                                           const QList<QPair<QString, QString>>& gridValues, int dialect,
                                           TDateTime now, TReportDefinitionDraft& draft, QString& error) {
    // A file that is no zip at all is refused rather than taken as a package template:
    // the report could never be packed into it.
    QMap<QString, QByteArray> members;
    // Empty and oversized files are refused before the zip is parsed. A file of exactly the limit
    // still passes.
    if (fileBytes.isEmpty()) {
        error = QStringLiteral("The file is empty");
        return TReportImportResult::Refused;
    }
    if (fileBytes.size() > kArchiveMaxFileBytes) {
        error = QStringLiteral("The file is larger than %1 bytes").arg(kArchiveMaxFileBytes);
        return TReportImportResult::Refused;
    }
    if (!ReadZipMembers(fileBytes, ReportArchiveMemberNames(), &members, &error)) {
        return TReportImportResult::Refused;
    }
    // The current member name wins when an archive holds both. With neither, the lookup below
    // yields empty bytes instead of failing.
    const QString settingsName = QString::fromLatin1(members.contains(QString::fromLatin1(kReportArchiveSettingsMember))
                                                         ? kReportArchiveSettingsMember
                                                         : kReportArchiveOldSettingsMember);
    const QString templateName = QString::fromLatin1(members.contains(QString::fromLatin1(kReportArchiveTemplateMember))
                                                         ? kReportArchiveTemplateMember
                                                         : kReportArchiveOldTemplateMember);
    const IniDocument ini(DecodeArchiveText(members.value(settingsName)));
    // A zip without settings has no type and ends up here, as does one whose settings name another
    // type. The comparison ignores case, so "Report" also counts as a report archive.
    if (ArchiveText(ini, kReportArchiveSettings, QStringLiteral("type")).compare(QLatin1String("report"), Qt::CaseInsensitive) != 0) {
        // The whole file becomes the template, not a member of it. Apart from these two fields the
        // draft stays as it was.
        draft.PackageTemplate = fileBytes;
        draft.Packaged = true;
        return TReportImportResult::PackageTemplate;
    }
    // Everything is read and checked before the draft changes: a refused archive loads nothing.
    QString description, stylesheet;
    // These raw pointers belong to this function until the draft takes them over at the end.
    QList<TReportParameter*> parameters;
    QList<TArchiveQuery> queries;
    try {
        CheckReportArchiveNumbers(ini);
        description = ReadArchiveLines(ini, QStringLiteral("DESCRIPTION")).join(QLatin1Char('\n'));
        stylesheet = ReadArchiveLines(ini, QStringLiteral("XSL")).join(QLatin1Char('\n'));
        ReadArchiveParameters(ini, gridValues, parameters);
        queries = ReadArchiveQueries(ini, dialect);
    } catch (const EArchiveRefused& refused) {
        // The refusal may come after some parameters were already created, for instance from the
        // queries read last, so they are freed here.
        qDeleteAll(parameters);
        error = refused.Message;
        return TReportImportResult::Refused;
    }
    ReadReportArchiveSettings(ini, members.value(templateName), members.contains(templateName), archiveFileName, now,
                              draft);
    draft.Description = description;
    draft.Stylesheet = stylesheet;
    // The draft owns its parameters. The old ones are deleted before the list is overwritten, as
    // their pointers are lost afterwards; the new ones then change owner.
    qDeleteAll(draft.Parameters);
    draft.Parameters = parameters;
    AddReportArchiveQueries(queries, draft);
    return TReportImportResult::Definition;
}
