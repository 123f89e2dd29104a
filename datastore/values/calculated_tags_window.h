#pragma once

#include "datastore/common/date_time.h"

// The time under which a calculated value is stored and the window of input values
// it is calculated from.
struct TCalcWindow {
    TDateTime Time = 0;
    TDateTime Start = 0;
    TDateTime End = 0;
};

// The window for a value of the calculated tag stored at `time` (W = window, S = shift,
// in days). W <= 0: start = end = time. Otherwise CALCMODE 1: time + S to time + S + W;
// 2: centred on time; 3: W ending at time; other modes: the W before time, both ends
// moved 1 ms later.
TCalcWindow WindowOfStoredTime(TDateTime time, int calcMode, double window, double shift);

// For an input value at `time`: with W > 0 and CALCMODE 1 to 3 the time moves onto the
// period grid (whole seconds) with the window of that period; otherwise the time stays
// with the window of WindowOfStoredTime.
TCalcWindow WindowOfInputTime(TDateTime time, int calcMode, double window, double shift);
