#pragma once

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Stores one value of a tag: converts the device value (ConvertDeviceValue), writes
// the history row of the tag and time (updated when it exists) unless `recentOnly`,
// purges the tag's history older than `maxAge` days (0.04 or more; at most once per
// clock hour and tag on this connection), and, unless the value is older than the
// tag's recent value, sets the recent value and forwards the value to the tag's
// setpoint tags (their limits, by WriteTagLimit). True when stored (also when it was
// only too old for the recent value); false with LastError when the tag id is below 1,
// the conversion failed (nothing written) or a write failed.
bool SaveMeasurement(TVardelDatabase* database, int tagId, TDateTime time, double value, int factorMode,
                     double factor, double offset, int conversionTableId, bool recentOnly, double maxAge);

// Sets the tag's recent value to its newest history row, or removes it when the tag
// has no history, and forgets the connection's recent state of the tag. For edits that
// changed or deleted the measurement the recent value stood on, which SaveMeasurement
// cannot undo (it never moves the recent value back in time). False with LastError on
// a database failure.
bool RecentValueFromHistory(TVardelDatabase* database, int tagId);
