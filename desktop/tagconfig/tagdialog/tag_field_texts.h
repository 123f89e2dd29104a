#pragma once

#include <QString>

// How the tag dialog shows stored durations (days as a double) in its masked edits and
// its age spin. Some stored values have no exact form there (a time limit of two days
// shows "24:00:00"), so the dialog keeps each loaded value with the text it showed: as
// long as the control still shows that text, the loaded value is the one to write back.
namespace TagFieldTexts {

// "hh:nn:ss" of the day fraction; "24:00:00" from one day on (negative values count by
// their absolute value).
QString DayTimeText(double days);
// "dd-hh:nn:ss": whole days as (at least) two digits, then the rest as "hh:nn:ss".
QString DaysAndTimeText(double days);

// MAXAGE as the dialog shows it: whether it is set, hours (below one day) or days, and
// the count cut to an integer.
struct TMaxAgeShown {
    bool checked = false;
    bool hours = false;
    int count = 0;
    int maximum = 3650;
};
TMaxAgeShown MaxAgeShown(double maxAge);

}  // namespace TagFieldTexts

// A stored value and the text the control showed for it when the dialog loaded it.
struct TKeptValue {
    double value = 0;
    QString shownText;
    // The value to write: the loaded one while the control still shows its text, else
    // the one the user entered.
    double ValueFor(const QString& currentText, double entered) const {
        return currentText == shownText ? value : entered;
    }
};
