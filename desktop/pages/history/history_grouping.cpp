/*
 * Times in days are turned into whole milliseconds, shifted, and cut down to a multiple of the
 * group length. RowOf expects a time that has already been through Shifted.
 */
#include "desktop/pages/history/history_grouping.h"

#include <cmath>

#include "desktop/pages/period/period_model.h"

THistoryGrouping::THistoryGrouping(int groupBy, int viewmode) {
    // The length stays 0, which marks ungrouped mode and keeps RowOf from dividing by it.
    if (groupBy < 1) {
        return;
    }
    lengthMs_ = static_cast<qint64>(groupBy) * 60000;
    showGaps_ = viewmode & kViewShowGaps;
    switch (AlignmentOf(viewmode)) {
        case TGroupAlignment::Left:
            break;
        case TGroupAlignment::Right:
            // With 10 minutes the shift is 599900 ms: 10:00:00.0 stays in row 10:00, 10:00:00.1
            // lands in row 10:10.
            shiftMs_ = lengthMs_ - 100;
            break;
        case TGroupAlignment::Center:
            shiftMs_ = lengthMs_ / 2;
            wideningMs_ = lengthMs_ / 2;
            break;
    }
}

qint64 THistoryGrouping::ToMs(TDateTime time) {
    return std::llround(time * kMsPerDay);
}

TDateTime THistoryGrouping::Shifted(TDateTime time) const {
    return Grouped() ? (ToMs(time) + shiftMs_) / kMsPerDay : time;
}

TDateTime THistoryGrouping::RowOf(TDateTime shifted) const {
    if (!Grouped()) {
        return shifted;
    }
    const qint64 ms = ToMs(shifted);
    // floor, also before day 0
    qint64 group = ms / lengthMs_;
    // Division truncates towards zero: -1 ms gives group 0, remainder -1, corrected to -1.
    if (ms % lengthMs_ < 0) {
        --group;
    }
    return (group * lengthMs_) / kMsPerDay;
}

TDateTime THistoryGrouping::NextRow(TDateTime row) const {
    return (ToMs(row) + lengthMs_) / kMsPerDay;
}
