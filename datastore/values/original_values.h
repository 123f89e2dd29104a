#pragma once

#include "datastore/common/date_time.h"

class TVardelDatabase;

// The value a measurement had before a user edited it, one row per tag and time in
// ORIGINALVALUES: the first value saved stays. False on an error (then in LastError).
bool SaveOriginalValue(TVardelDatabase* database, int tagId, TDateTime timeOfMeasurement, double value,
                       int flag);
// Removes the tag's row of that time when its FLAG is 1.
bool DeleteOriginalValue(TVardelDatabase* database, int tagId, TDateTime timeOfMeasurement);

// An edited value rounded to the tag's decimals: floor(A * value + 0.5) / A with
// A = 10 to the power of `decimals` cut to an integer, so halves go up (-2.125 gives
// -2.12). Decimals below 0 count as 0, above 15 as 15.
double RoundEditedValue(double value, int decimals);
