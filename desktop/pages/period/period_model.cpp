/*
 * Calculates periods and history groupings without touching a widget or a clock: callers pass in
 * the current time and receive results by return value or through references. Times are day
 * numbers with the time of day as the fraction, so adding 1 moves a time by one day and
 * subtracting two times gives a length in days. The period functions overwrite the caller's start
 * and end in place, except ReadPeriod, which works on its own copies and hands them over at the
 * end.
 */
#include "desktop/pages/period/period_model.h"

#include <cmath>

TGroupAlignment AlignmentOf(int viewmode) {
    if (viewmode & kViewAlignLeft) {
        return TGroupAlignment::Left;
    }
    if (viewmode & kViewAlignRight) {
        return TGroupAlignment::Right;
    }
    return TGroupAlignment::Center;
}

// Builds the flags that AlignmentOf reads back. Left with gaps gives 0x02 | 0x04 = 0x06; Center
// sets no bit, which AlignmentOf takes as its fallback.
int ViewmodeOf(TGroupAlignment alignment, bool showGaps) {
    int viewmode = showGaps ? kViewShowGaps : 0;
    if (alignment == TGroupAlignment::Left) {
        viewmode |= kViewAlignLeft;
    } else if (alignment == TGroupAlignment::Right) {
        viewmode |= kViewAlignRight;
    }
    return viewmode;
}

const std::vector<TGroupingChoice>& GroupingChoices() {
    static const std::vector<TGroupingChoice> choices = {
        {QStringLiteral("No grouping"), 0}, {QStringLiteral("1 Minute"), 1},    {QStringLiteral("2 Minutes"), 2},
        {QStringLiteral("3 Minutes"), 3},   {QStringLiteral("4 Minutes"), 4},   {QStringLiteral("5 Minutes"), 5},
        {QStringLiteral("10 Minutes"), 10}, {QStringLiteral("15 Minutes"), 15}, {QStringLiteral("20 Minutes"), 20},
        {QStringLiteral("30 Minutes"), 30}, {QStringLiteral("1 Hour"), 60},     {QStringLiteral("2 Hours"), 120},
        {QStringLiteral("3 Hours"), 180},   {QStringLiteral("4 Hours"), 240},   {QStringLiteral("6 Hours"), 360},
        {QStringLiteral("8 Hours"), 480},   {QStringLiteral("12 Hours"), 720},  {QStringLiteral("1 Day"), 1440}};
    return choices;
}

// 60 minutes gives index 10. A value without an entry, such as 45, gives 0, so the result alone
// does not tell it from a real "No grouping".
int GroupingIndexOf(int minutes) {
    const auto& choices = GroupingChoices();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].minutes == minutes) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void QuickPeriod(TQuickPeriod kind, TDateTime now, TDateTime& start, TDateTime& end) {
    const TDateTime today = DateOf(now);
    switch (kind) {
        case TQuickPeriod::Today:
            start = today;
            end = today + 1;
            break;
        case TQuickPeriod::Last24Hours:
            start = now - 1;
            end = now;
            break;
        case TQuickPeriod::Yesterday:
            start = today - 1;
            end = today;
            break;
        // Both multi-day choices end at the last midnight and leave today out: pressed on the 15th
        // at 14:30, this one runs from the 8th 00:00 to the 15th 00:00.
        case TQuickPeriod::Last7Days:
            start = today - 7;
            end = today;
            break;
        case TQuickPeriod::Last4Weeks:
            start = today - 28;
            end = today;
            break;
    }
}

bool ReadTimeOfDay(const QString& text, TDateTime& time) {
    const auto part = [&](int from) {
        // Positions are fixed and the separators are not checked. "12:5 :" reads as 12, 5 and 0,
        // because "5 " is trimmed and the missing seconds fail to convert.
        bool ok = false;
        const int value = text.mid(from, 2).trimmed().toInt(&ok);
        return ok ? value : 0;
    };
    return TryEncodeTime(part(0), part(3), part(6), 0, time);
}

TPeriodCheck ReadPeriod(TDateTime startDay, const QString& startTime, TDateTime endDay, const QString& endTime,
                        TDateTime& start, TDateTime& end) {
    TDateTime time = 0;
    if (!ReadTimeOfDay(startTime, time)) {
        return TPeriodCheck::BadStartTime;
    }
    // A time of day left in the day argument is cut off, so the typed time replaces it instead of
    // adding to it.
    TDateTime readStart = std::trunc(startDay) + time;
    if (!ReadTimeOfDay(endTime, time)) {
        return TPeriodCheck::BadEndTime;
    }
    TDateTime readEnd = std::trunc(endDay) + time;
    if (readEnd == readStart) {
        return TPeriodCheck::Empty;
    }
    if (readEnd < readStart) {
        std::swap(readStart, readEnd);
    }
    // Reached for a valid period only; after a refusal the caller's start and end still hold their
    // former values.
    start = readStart;
    end = readEnd;
    return TPeriodCheck::Valid;
}

void StepPeriodBack(TDateTime& start, TDateTime& end) {
    // The length is taken before either end moves, since end is overwritten next. Days 10 to 12
    // become 8 to 10.
    const TDateTime length = end - start;
    end = start;
    start = start - length;
}

void StepPeriodForward(TDateTime& start, TDateTime& end) {
    const TDateTime length = end - start;
    start = end;
    end = end + length;
}

void SlidePeriodTo(TDateTime now, TDateTime& start, TDateTime& end) {
    // Start has to be computed while end still holds the old value: days 10 to 12 with now at 20
    // give 20 - 12 + 10 = 18, then end becomes 20.
    start = now - end + start;
    end = now;
}
