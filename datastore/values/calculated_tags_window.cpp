/*
 * Works out which span of input values belongs to a calculated value, with times and lengths in
 * days. WindowOfStoredTime starts from the time of the result, WindowOfInputTime from the time of
 * an input, which it first moves onto the period grid. The grid cases use the same offsets as
 * WindowOfStoredTime, so a change to one has to be made in the other.
 */
#include "datastore/values/calculated_tags_window.h"

#include <cmath>

#include "datastore/values/calculated_tags_types.h"
#include "datastore/common/utilities.h"

namespace {

constexpr double kOneMillisecond = 1.0 / 86400000.0;

}  // namespace

TCalcWindow WindowOfStoredTime(TDateTime time, int calcMode, double window, double shift) {
    TCalcWindow result{time, time, time};
    if (window <= 0) {
        return result;
    }
    switch (calcMode) {
        case kCalcShiftedPeriod:
            result.Start = time + shift;
            break;
        case kCalcCentredPeriod:
            result.Start = time - window / 2;
            break;
        case kCalcRightAlignedPeriod:
            result.Start = time - window;
            result.End = time;
            return result;
        default:
            result.Start = time - window + kOneMillisecond;
            result.End = time + kOneMillisecond;
            return result;
    }
    result.End = result.Start + window;
    return result;
}

TCalcWindow WindowOfInputTime(TDateTime time, int calcMode, double window, double shift) {
    if (window <= 0 || calcMode < kCalcShiftedPeriod || calcMode > kCalcRightAlignedPeriod) {
        return WindowOfStoredTime(time, calcMode, window, shift);
    }
    TCalcWindow result;
    const double probe = time + kOneMillisecond;
    switch (calcMode) {
        case kCalcShiftedPeriod:
            // With a window of 1 and a shift of -1, an input at 10.5 gives floor(11.5) = 11, so
            // the window runs from 10 to 11 and contains the input.
            result.Time = TruncateToSecond(std::floor((probe - shift) / window) * window);
            result.Start = result.Time + shift;
            result.End = result.Start + window;
            break;
        case kCalcCentredPeriod:
            // Half a window is added before rounding down, which picks the nearest grid time: 10.6
            // with a window of 1 gives 11 and the window 10.5 to 11.5.
            result.Time = TruncateToSecond(std::floor((probe + window / 2) / window) * window);
            result.Start = result.Time - window / 2;
            result.End = result.Start + window;
            break;
        default:
            // The grid time at or before the input ends the window: 10.6 with a window of 1 gives
            // 10 and the window 9 to 10.
            result.Time = TruncateToSecond(std::floor(probe / window) * window);
            result.Start = result.Time - window;
            result.End = result.Time;
            break;
    }
    return result;
}
