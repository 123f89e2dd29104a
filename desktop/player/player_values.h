#pragma once

#include <QList>
#include <QPointF>

#include "datastore/common/date_time.h"

class TAG;
class TVardelDatabase;

// A tag's values of the period in display units, ordered by time (x = the time of
// measurement, y = the value); values below the tag's MinRange are left out. Throws
// EDatabaseError.
QList<QPointF> LoadPlayerValues(TVardelDatabase* database, const TAG& tag, TDateTime startOfPeriod,
                                TDateTime endOfPeriod);
