/*
 * Checks a report draft before it is stored and works out the example file name and the combined
 * dates of its schedule. ValidateSchedule joins dates with time texts, builds the name and records
 * each fault in a flag of its own, so it can also serve where a faulty schedule must not stop the
 * work. CheckReportDefinition adds the rules for required fields, stops at the first fault and
 * tells which field it concerns.
 */
#include "desktop/chartsreports/reports/report_definition_checks.h"

#include <stdexcept>

#include "datastore/common/period.h"
#include "datastore/common/utilities.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "reportengine/delivery/host_types.h"
#include "reportengine/delivery/report_file_name.h"

namespace {

const QString kReportNameCharactersMessage = QStringLiteral("The following characters are not allowed in file names:\n");
const QString kMemberForbiddenCharacters = QStringLiteral("<>:*?\"|");
const QString kDiskForbiddenCharacters = QStringLiteral("\\/<>:*?\"|");

// Puts a blank between the characters for the message: "<>:" becomes "< > :".
QString SpacedCharacters(const QString& characters) {
    QStringList items;
    for (const QChar c : characters) {
        items << QString(c);
    }
    return items.join(QLatin1Char(' '));
}

// Reads two characters at a fixed position, and a part that is no number counts as 0. "08:30" has
// nothing at position 6 and so gives 08:30:00.
int ScheduleTimePart(const QString& text, int from) {
    bool ok = false;
    const int value = text.mid(from, 2).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The time of "hh:nn:ss" on the date; false (and the date alone) when it encodes no time.
bool ReadScheduleTime(TDateTime date, const QString& text, TDateTime& result) {
    TDateTime time = 0;
    const bool valid =
        TryEncodeTime(ScheduleTimePart(text, 0), ScheduleTimePart(text, 3), ScheduleTimePart(text, 6), 0, time);
    result = DateOf(date) + (valid ? time : 0);
    return valid;
}

}  // namespace

// Slashes and backslashes pass, unlike in the set for disk names. An empty name passes too; the
// caller checks for that itself.
bool IsValidPackageMemberName(const QString& name) {
    for (const QChar c : kMemberForbiddenCharacters) {
        if (name.contains(c)) {
            return false;
        }
    }
    return true;
}

TScheduleCheck ValidateSchedule(const TReportDefinitionDraft& draft, const QString& previousExample) {
    TScheduleCheck check;
    check.StartFaulty = !ReadScheduleTime(draft.StartDate, draft.StartTimeText, check.Start);
    check.ScheduleFaulty = !ReadScheduleTime(draft.ScheduleDate, draft.ScheduleTimeText, check.Schedule);
    // The previous example stays when no new name can be built, because the assignment below is
    // then never reached.
    check.Example = previousExample;
    const int mode = draft.FormatModeIndex > 0 ? draft.FormatModeIndex : 0;
    TDateTime end = check.Start;
    // Only mode 2 with a format needs the end of the period. In the other cases the end equals the
    // start, and a period that cannot be added is no fault.
    if (mode == 2 && !draft.FileNameFormat.isEmpty()) {
        const int unit = draft.PeriodUnitIndex >= 0 ? draft.PeriodUnitIndex + kReportPeriodTypeOffset : 4;
        try {
            end = AddPeriod(check.Start, unit, draft.PeriodCount);
        } catch (const std::exception&) {
            check.FormatFaulty = true;
        }
    }
    // Faulty times do not prevent an example: it is then built from the date alone.
    if (!check.FormatFaulty) {
        try {
            check.Example = ReportFileName(draft.FileNamePrefix, draft.FileNameFormat, draft.FileNameTrail, mode,
                                           check.Schedule, check.Start, end, draft.LocationCode);
        } catch (const std::exception&) {
            check.FormatFaulty = true;
        }
    }
    check.Valid = !check.StartFaulty && !check.ScheduleFaulty && !check.FormatFaulty;
    return check;
}

TReportOkCheck CheckReportDefinition(const TReportDefinitionDraft& draft, int hostType, bool mailBodyOffered) {
    TReportOkCheck check;
    if (draft.Name.isEmpty()) {
        check.Faulty = TReportField::Name;
        return check;
    }
    if (draft.ContentType.isEmpty()) {
        check.Faulty = TReportField::ContentType;
        return check;
    }
    if (draft.Packaged && draft.PackageMember.isEmpty()) {
        check.Faulty = TReportField::PackageMember;
        return check;
    }
    // This runs for reports that are not packaged as well, so a name left over in the field can
    // still be refused.
    if (!IsValidPackageMemberName(draft.PackageMember)) {
        check.Faulty = TReportField::PackageMember;
        check.Message = kReportNameCharactersMessage + SpacedCharacters(kMemberForbiddenCharacters);
        return check;
    }
    if (!draft.Scheduled) {
        return check;
    }
    check.ShowSchedulePage = true;
    if (draft.HostId <= 0) {
        check.Faulty = TReportField::Host;
        return check;
    }
    // The empty previous example matters: when no name can be built, the example stays empty and
    // is reported as the faulty field below.
    check.Schedule = ValidateSchedule(draft, QString());
    const bool mailBody = mailBodyOffered && draft.MailBody;
    if (!mailBody) {
        if (check.Schedule.Example.isEmpty()) {
            check.Faulty = TReportField::Example;
            return check;
        }
        // The characters are checked only for folder and SMTP hosts; for other host types a name
        // that is not empty is enough.
        if ((hostType == htFolder || hostType == htSmtp) && !IsValidFileName(check.Schedule.Example)) {
            check.Faulty = TReportField::Example;
            check.Message = kReportNameCharactersMessage + SpacedCharacters(kDiskForbiddenCharacters);
            return check;
        }
    } else {
        check.ClearExample = true;
    }
    if (hostType == htSmtp && draft.Addressee.isEmpty()) {
        check.Faulty = TReportField::Addressee;
        return check;
    }
    if (!check.Schedule.Valid) {
        // The first fault in the order start, schedule, format is reported. A format fault gets
        // this far only with a mail body, since otherwise the empty example has already ended the
        // check.
        check.Faulty = check.Schedule.StartFaulty      ? TReportField::StartTime
                       : check.Schedule.ScheduleFaulty ? TReportField::ScheduleTime
                                                       : TReportField::DateFormat;
    }
    return check;
}
