#pragma once

#include <QString>

// How OK reads the dialog's masked duration edits back into days. Fields that are not
// numbers count as 0; seconds and minutes carry into the next field.
namespace TagSaveDurations {

// "hh:nn:ss": exactly 24 hours give one day, more than 24 hours is no time (0).
double DayTimeValue(const QString& text);
// "dd-hh:nn:ss": hours also carry into the days.
double DaysAndTimeValue(const QString& text);
// The window shift "hh:nn:ss" of a left-aligned window: 24 hours or more count as the
// window itself.
double ShiftValue(const QString& text, double window);

}  // namespace TagSaveDurations
