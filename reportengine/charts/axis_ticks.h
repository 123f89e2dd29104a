#pragma once

#include <QDateTime>
#include <QString>

class QDateTimeAxis;
class QValueAxis;

// Round ticks for an axis that scales itself: the range widens to the ticks around the
// data, so every label is a round value. Axes with a range of their own keep it.
struct TAxisTicks {
    double Minimum = 0;  // the first tick
    double Maximum = 0;  // the last tick
    double Step = 0;
    int Count = 0;       // ticks from Minimum to Maximum, both included

    bool operator==(const TAxisTicks&) const = default;
};

// Ticks at a step of 1, 2 or 5 times a power of ten, as fine as `maxTicks` allows. An
// empty range (low == high) is widened by one each way first.
TAxisTicks ChooseValueTicks(double low, double high, int maxTicks = 9);

// Ticks at whole time units: 1, 2, 5, 10, 15 or 30 seconds or minutes; 1, 2, 3, 6 or 12
// hours; 1 day, and beyond whole days from the midnight before the data, so that the
// axis ends within a step of the data whatever the count. Times are milliseconds of the
// local wall clock (so that a tick falls on a local midnight).
TAxisTicks ChooseTimeTicks(double lowMs, double highMs, int maxTicks = 7);

// The label format (printf style) that shows a value step without needless digits.
QString ValueLabelFormat(double step);
// The date-time format of labels a time step apart, for axes without a format of their
// own ("hh:mm", "d-MMM hh:mm", "d-MMM").
QString TimeLabelFormat(double stepMs, double spanMs);

// Sets an axis to the round ticks around its data, at most `maxTicks` of them.
void SetRoundTicks(QValueAxis& axis, double low, double high, int maxTicks = 9);
// `ownFormat`: the template gave a label format, which stays.
void SetRoundTicks(QDateTimeAxis& axis, const QDateTime& low, const QDateTime& high, bool ownFormat,
                   int maxTicks = 7);
