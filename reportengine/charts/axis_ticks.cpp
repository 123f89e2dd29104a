/*
 * Chooses axis ranges and tick counts that put the labels on round values, and sets them on Qt
 * chart axes. The choosing functions try steps from fine to coarse and take the first whose ticks
 * fit the allowed number, growing the range outward to whole steps. Times are first turned into
 * local wall-clock milliseconds, so that multiples of an hour or a day fall on local hours and
 * midnights, and are turned back for the axis.
 */
#include "reportengine/charts/axis_ticks.h"

#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Steps that come out a hair off their multiple must not add a tick.
constexpr double kFuzz = 1e-9;

TAxisTicks TicksOf(double low, double high, double step) {
    TAxisTicks ticks;
    ticks.Step = step;
    // For 3 to 47 in steps of 10 this gives 0 to 50 and 6 ticks, both ends counted. Without the
    // fuzz, 0.3 / 0.1 comes out just below 3 and would round down to 2, one tick too many.
    ticks.Minimum = std::floor(low / step + kFuzz) * step;
    ticks.Maximum = std::ceil(high / step - kFuzz) * step;
    ticks.Count = static_cast<int>(std::lround((ticks.Maximum - ticks.Minimum) / step)) + 1;
    // No "-0" label.
    ticks.Minimum += 0.0;
    ticks.Maximum += 0.0;
    return ticks;
}

constexpr double kSecond = 1000;
constexpr double kMinute = 60 * kSecond;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;

// Local wall-clock milliseconds of a moment and back.
double WallMs(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    return static_cast<double>(local.toMSecsSinceEpoch()) + local.offsetFromUtc() * 1000.0;
}

QDateTime FromWallMs(double wall) {
    // The undo of WallMs: the clock reading is split up as UTC and the same date and time are then
    // declared local. Midnight so stays midnight on either side of a daylight saving change.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(wall)), Qt::UTC);
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

}  // namespace

TAxisTicks ChooseValueTicks(double low, double high, int maxTicks) {
    // A single value has no range to divide: 5 becomes 4 to 6.
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    maxTicks = std::max(maxTicks, 2);
    const double rough = (high - low) / (maxTicks - 1);
    // Starts at the power of ten at or below the smallest step that could fit. For 0 to 47 and 6
    // ticks, `rough` is 9.4, so steps 1, 2 and 5 are tried (48, 25 and 11 ticks) before 10 fits
    // with 6.
    double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (;; magnitude *= 10) {
        for (double factor : {1.0, 2.0, 5.0}) {
            const TAxisTicks ticks = TicksOf(low, high, factor * magnitude);
            if (ticks.Count <= maxTicks) {
                return ticks;
            }
        }
    }
}

TAxisTicks ChooseTimeTicks(double lowMs, double highMs, int maxTicks) {
    if (!(highMs > lowMs)) {
        lowMs -= kHour;
        highMs += kHour;
    }
    maxTicks = std::max(maxTicks, 2);
    static const double steps[] = {kSecond,     2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
                                   kMinute,     2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
                                   kHour,       2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay};
    // In rising order, so the finest step that fits wins: 08:10 to 12:40 with 6 ticks gets hours
    // from 08:00 to 13:00, as half hours would need 11.
    for (double step : steps) {
        const TAxisTicks ticks = TicksOf(lowMs, highMs, step);
        if (ticks.Count <= maxTicks) {
            return ticks;
        }
    }
    // Longer spans: ticks whole days apart from the midnight that starts the data, as few
    // days apart as the count allows. Ticks at multiples of a round number of days
    // would start and end the axis days away from the data (a week shown as 8 to 23
    // December in a small picture).
    TAxisTicks ticks;
    ticks.Minimum = std::floor(lowMs / kDay + kFuzz) * kDay;
    // Seven days with at most 4 ticks give step 3 and ticks at days 0, 3, 6 and 9: the end may
    // pass the data by less than one step.
    const double days = std::max(1.0, std::ceil((highMs - ticks.Minimum) / kDay - kFuzz));
    const double step = std::ceil(days / (maxTicks - 1) - kFuzz);
    ticks.Step = step * kDay;
    ticks.Count = static_cast<int>(std::ceil(days / step - kFuzz)) + 1;
    ticks.Maximum = ticks.Minimum + (ticks.Count - 1) * ticks.Step;
    return ticks;
}

QString ValueLabelFormat(double step) {
    // Enough decimals to show the step: 0.05 gives "%.2f", while 20 gives "%.0f".
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + kFuzz)));
    return QStringLiteral("%.%1f").arg(decimals);
}

QString TimeLabelFormat(double stepMs, double spanMs) {
    if (stepMs >= kDay) {
        return QStringLiteral("d-MMM");
    }
    // Seconds appear only for steps below a minute. Past one day the same clock time comes up
    // again, so the date is put in front.
    const QString time = stepMs < kMinute ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
    return spanMs > kDay ? QStringLiteral("d-MMM ") + time : time;
}

void SetRoundTicks(QValueAxis& axis, double low, double high, int maxTicks) {
    const TAxisTicks ticks = ChooseValueTicks(low, high, maxTicks);
    axis.setLabelFormat(ValueLabelFormat(ticks.Step));
    // Qt spreads the ticks evenly over the range, so count and range must come from the same
    // choice.
    axis.setTickCount(ticks.Count);
    axis.setRange(ticks.Minimum, ticks.Maximum);
}

void SetRoundTicks(QDateTimeAxis& axis, const QDateTime& low, const QDateTime& high, bool ownFormat,
                   int maxTicks) {
    const TAxisTicks ticks = ChooseTimeTicks(WallMs(low), WallMs(high), maxTicks);
    axis.setRange(FromWallMs(ticks.Minimum), FromWallMs(ticks.Maximum));
    axis.setTickCount(ticks.Count);
    // With `ownFormat` the format already on the axis is kept.
    if (!ownFormat) {
        axis.setFormat(TimeLabelFormat(ticks.Step, ticks.Maximum - ticks.Minimum));
    }
}
