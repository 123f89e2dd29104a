#pragma once

#include <QtGlobal>

#include "datastore/common/date_time.h"

// How the History page groups measurements: groups of groupBy minutes on a grid from
// day 0, each value shifted before it is placed so that the row stamp is the group's
// start (alignment Left), its end (Right, less a tenth of a second so that a value on
// the boundary stays in its group) or its middle (Center, where the period is also
// read half a group wider on both sides). Times are placed to the millisecond they are
// stored with, so that a value exactly on a boundary opens that boundary's row.
class THistoryGrouping {
public:
    THistoryGrouping(int groupBy, int viewmode);

    bool Grouped() const { return lengthMs_ > 0; }
    // Empty groups between groups with data get rows of their own.
    bool ShowGaps() const { return Grouped() && showGaps_; }
    // Days the query reaches beyond both ends of the period.
    TDateTime Widening() const { return wideningMs_ / kMsPerDay; }
    // The time a value is placed at.
    TDateTime Shifted(TDateTime time) const;
    // The stamp of the row of a shifted time.
    TDateTime RowOf(TDateTime shifted) const;
    // The next group's stamp after a row stamp.
    TDateTime NextRow(TDateTime row) const;

private:
    static constexpr double kMsPerDay = 86400000.0;
    static qint64 ToMs(TDateTime time);

    qint64 lengthMs_ = 0;
    qint64 shiftMs_ = 0;
    qint64 wideningMs_ = 0;
    bool showGaps_ = false;
};
