#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TReportDefinitionDraft;

// The controls a failed check colours.
enum class TReportField { None, Name, ContentType, PackageMember, Host, Example, Addressee, StartTime, ScheduleTime, DateFormat };

struct TScheduleCheck {
    bool Valid = true;
    TDateTime Start = 0;
    TDateTime Schedule = 0;
    QString Example;       // the example file name; unchanged from `previousExample` when the format failed
    bool StartFaulty = false;
    bool ScheduleFaulty = false;
    bool FormatFaulty = false;
};

// Reads the two times ("hh:nn:ss" by position, text that is no number counts 0; an hour
// above 23 or a minute or second above 59 is faulty and counts 0) onto their dates and
// computes the example file name with the location's code. The end of the period is the
// start plus the count of the unit (days when none is selected).
TScheduleCheck ValidateSchedule(const TReportDefinitionDraft& draft, const QString& previousExample);

struct TReportOkCheck {
    TReportField Faulty = TReportField::None;
    QString Message;  // the file-name message, or empty
    bool ShowSchedulePage = false;
    bool ClearExample = false;  // the report goes into the mail's body
    TScheduleCheck Schedule;
    bool Passed() const { return Faulty == TReportField::None; }
};

// OK's checks in order; `hostType` is HOSTTYPE of the selected host (-1 unknown). The
// first failing one names its control.
TReportOkCheck CheckReportDefinition(const TReportDefinitionDraft& draft, int hostType, bool mailBodyOffered);

// Whether the package member name has none of < > : * ? " | (a slash is a path).
bool IsValidPackageMemberName(const QString& name);
