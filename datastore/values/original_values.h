#pragma once

#include "datastore/common/date_time.h"

class TVardelDatabase;

// The value a measurement had before a user edited it, one row per tag and time in
// ORIGINALVALUES: the first value saved stays. False on an error (then in LastError).
bool SaveOriginalValue(TVardelDatabase* database, int tagId, TDateTime timeOfMeasurement, double value,
                       int flag);
// Removes the tag's row of that time when its FLAG is 1.
bool DeleteOriginalValue(TVardelDatabase* database, int tagId, TDateTime timeOfMeasurement);
