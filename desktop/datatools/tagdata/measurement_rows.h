#pragma once

#include <vector>

#include "datastore/common/date_time.h"

class TVardelDatabase;

struct TMeasurementRow {
    TDateTime Time = 0;
    double Value = 0;
};

// The tag's measurements with start <= time < end, in time order. Throws
// EDatabaseError.
std::vector<TMeasurementRow> ReadMeasurements(TVardelDatabase* database, int tagId, TDateTime start,
                                              TDateTime end);

// Same instant to the millisecond (times come back from the database rounded so).
bool SameMeasurementTime(TDateTime a, TDateTime b);
