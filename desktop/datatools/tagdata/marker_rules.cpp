/*
 * Corrects markers and cursor after a drop and finds times in sorted lists by binary search, so
 * callers must pass the lists in ascending order.
 */
#include "desktop/datatools/tagdata/marker_rules.h"

#include <algorithm>

void TDataMarkers::LeftDropped() {
    // With the cursor at 5, a left marker dropped at 7 goes back to 5, so the cursor is not left
    // outside.
    if (Cursor < Left) {
        Left = Cursor;
    }
}

void TDataMarkers::RightDropped() {
    if (Cursor > Right) {
        Right = Cursor;
    }
}

void TDataMarkers::CursorDropped() {
    if (Cursor > Right) {
        Cursor = Right;
    } else if (Cursor < Left) {
        Cursor = Left;
    }
}

bool FirstTimeAtOrAfter(const QList<TDateTime>& times, TDateTime time, TDateTime& found) {
    const auto it = std::lower_bound(times.begin(), times.end(), time);
    if (it == times.end()) {
        return false;
    }
    found = *it;
    return true;
}

int RowAtOrAfter(const QList<TDateTime>& times, TDateTime time) {
    if (times.isEmpty()) {
        return -1;
    }
    const auto it = std::lower_bound(times.begin(), times.end(), time);
    // For times 1, 2 and 4, asking for 3 gives index 2; asking for 9 also gives 2, the last row.
    return it == times.end() ? static_cast<int>(times.size()) - 1 : static_cast<int>(it - times.begin());
}

TTunerMarkers TTunerMarkers::ForPeriod(TDateTime start, TDateTime end) {
    TTunerMarkers markers;
    markers.PeriodStart = markers.Left = start;
    markers.PeriodEnd = markers.Right = end;
    return markers;
}

void TTunerMarkers::LeftDropped() {
    // Equal markers are let through, which leaves an empty period.
    if (Left > Right) {
        Left = PeriodStart;
    }
}

void TTunerMarkers::RightDropped() {
    if (Right < Left) {
        Right = PeriodEnd;
    }
}

QString MarkerTimeText(TDateTime time) {
    return FormatDateTime(QStringLiteral("dd-mmm-yy hh:nn:ss"), time);
}
