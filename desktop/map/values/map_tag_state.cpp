/*
 * A stored recent row becomes flags on the tag, and those flags become the classes and texts of
 * the tag's cells. ApplyMapRecentValue has to run first, since MapTagCells reads only what the tag
 * already holds.
 */
#include "desktop/map/values/map_tag_state.h"

#include "datastore/common/tag_types.h"
#include "datastore/common/utilities.h"
#include "desktop/mainwindow/tags/tag_record.h"
#include "desktop/pages/view/page_text.h"

namespace {

const QString kNoText = QStringLiteral("&nbsp;");
const QString kAlarm = QStringLiteral("_ALARM");

// A comparison with NaN is false, so the negated test catches it. A value equal to a limit is in
// range.
bool OutOfRange(double value, double low, double high) {
    return !(value >= low) || value > high;
}

}  // namespace

void ApplyMapRecentValue(TAG& tag, const std::optional<TMapRecentRow>& row, TDateTime now) {
    // Set before the row is tested, so it stands for a tag without a row; with a row the last line
    // replaces it.
    tag.stale = tag.TimeLim > 0;
    if (!row) {
        return;
    }
    tag.recentValue = tag.ToDisplay(row->measuredValue);
    tag.recentTime = row->time;
    // An angle is wrapped for the range tests only; the tag keeps the unwrapped value, which is
    // also the one shown.
    const double shown =
        tag.TagType == kTagTypeAngle ? WrapAngleNear(tag.recentValue, tag.MaxRange) : tag.recentValue;
    tag.outOfAlarmRange = OutOfRange(shown, tag.LoLoLim, tag.HiHiLim);
    tag.outOfWarningRange = OutOfRange(shown, tag.LoLim, tag.HiLim);
    // Times are in days: a change pending for 360 s is 0.00417, above the limit of 0.00347, and so
    // overdue.
    tag.overdueChange = row->modificationFlags > 0 && now - row->modificationTime > kOverdueChangeDays;
    tag.stale = tag.TimeLim > 0 && now - tag.recentTime > tag.TimeLim;
}

TMapTagCells MapTagCells(const TAG& tag, const TMapValueText& valueText) {
    TMapTagCells cells;
    cells.nameClass = QStringLiteral("TAGNAME") + (tag.stale || tag.overdueChange ? kAlarm : QString());
    cells.timeClass = QStringLiteral("TAGTIME") + (tag.stale ? kAlarm : QString());
    const bool hasValue = tag.recentTime > 0;
    cells.timeText = hasValue ? FormatDateTime(QStringLiteral("d-mmm-yyyy hh:nn:ss"), tag.recentTime) : kNoText;
    // The alarm range is tested first, so a value outside both ranges shows as an alarm.
    cells.valueClass = QStringLiteral("VALUE") + (tag.outOfAlarmRange     ? kAlarm
                                                  : tag.outOfWarningRange ? QStringLiteral("_WARNING")
                                                                          : QString());
    cells.valueText = hasValue ? HtmlText(valueText(tag, tag.recentValue)) : kNoText;
    return cells;
}
