#pragma once

#include <QString>
#include <vector>

#include "datastore/common/date_time.h"

// The main window's period: [startOfPeriod, endOfPeriod) shown by every time-based page,
// the history grouping (groupBy minutes, viewmode flags) and the auto-refresh interval.
// The values live in TVardelMainForm; these are the rules that change them, shared by
// the period selector, the step buttons and page switching.

// viewmode flags.
inline constexpr int kViewShowGaps = 0x02;
inline constexpr int kViewAlignLeft = 0x04;   // wins over kViewAlignRight
inline constexpr int kViewAlignRight = 0x08;  // neither: centre

enum class TGroupAlignment { Left = 0, Center = 1, Right = 2 };

TGroupAlignment AlignmentOf(int viewmode);
// The viewmode the period selector writes: the alignment bit and the gaps bit only.
int ViewmodeOf(TGroupAlignment alignment, bool showGaps);

// The grouping choices of the period selector, in their order ("No grouping" 0 first).
struct TGroupingChoice {
    QString caption;
    int minutes;
};
const std::vector<TGroupingChoice>& GroupingChoices();
// The index of the first choice with these minutes; 0 ("No grouping") when none has.
int GroupingIndexOf(int minutes);

// The quick buttons of the period selector.
enum class TQuickPeriod { Today, Last24Hours, Yesterday, Last7Days, Last4Weeks };
void QuickPeriod(TQuickPeriod kind, TDateTime now, TDateTime& start, TDateTime& end);

// A time edit's text "hh:nn:ss" as a time of day. Characters 1-2, 4-5 and 7-8 are read
// as numbers, blank or missing positions as 0. False for an impossible time (hours above
// 23, minutes or seconds above 59).
bool ReadTimeOfDay(const QString& text, TDateTime& time);

// Reads a period from the two days and time texts. An impossible time or an empty
// period is refused with the edit to mark; a reversed period is swapped.
enum class TPeriodCheck { Valid, BadStartTime, BadEndTime, Empty };
TPeriodCheck ReadPeriod(TDateTime startDay, const QString& startTime, TDateTime endDay, const QString& endTime,
                        TDateTime& start, TDateTime& end);

// The step buttons: one period length back or forward.
void StepPeriodBack(TDateTime& start, TDateTime& end);
void StepPeriodForward(TDateTime& start, TDateTime& end);
// Auto refresh: the period ends now, keeping its length.
void SlidePeriodTo(TDateTime now, TDateTime& start, TDateTime& end);
