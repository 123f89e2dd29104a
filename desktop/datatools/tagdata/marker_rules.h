#pragma once

#include <QList>
#include <QString>

#include "datastore/common/date_time.h"

// The tag data dialog's two period markers and its data cursor. The grid shows
// [Left, Right); the cursor stays between the markers when it is dropped.
struct TDataMarkers {
    TDateTime Left = 0;
    TDateTime Right = 0;
    TDateTime Cursor = 0;

    // After a drop: a marker dragged past the cursor goes back onto it; a cursor
    // dropped outside the markers goes onto the nearer one.
    void LeftDropped();
    void RightDropped();
    void CursorDropped();
};

// The first of the ascending `times` at or after `time`; false when there is none.
bool FirstTimeAtOrAfter(const QList<TDateTime>& times, TDateTime time, TDateTime& found);
// The index of the first of the ascending `times` at or after `time`, else the last
// index; -1 when the list is empty.
int RowAtOrAfter(const QList<TDateTime>& times, TDateTime time);

// The period tuner's markers over a period widened by 20 % of its length each side.
struct TTunerMarkers {
    TDateTime PeriodStart = 0;  // handed in
    TDateTime PeriodEnd = 0;
    TDateTime Left = 0;
    TDateTime Right = 0;

    static TTunerMarkers ForPeriod(TDateTime start, TDateTime end);
    double Margin() const { return (PeriodEnd - PeriodStart) * 0.2; }
    TDateTime ShownStart() const { return PeriodStart - Margin(); }
    TDateTime ShownEnd() const { return PeriodEnd + Margin(); }
    // A marker dropped past the other springs back to the period end handed in.
    void LeftDropped();
    void RightDropped();
};

// A marker's time as its label and the edit form show it ("dd-mmm-yy hh:nn:ss").
QString MarkerTimeText(TDateTime time);
