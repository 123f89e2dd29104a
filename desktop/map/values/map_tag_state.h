#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "datastore/common/date_time.h"

class TAG;

// A pending limit change counts as overdue once the logger has not taken it over for
// this long (300 s).
inline constexpr TDateTime kOverdueChangeDays = 300.0 / 86400.0;

// A tag's row of RECENTVALUES with its TAGS modification columns, as stored.
struct TMapRecentRow {
    TDateTime time = 0;
    double measuredValue = 0;
    TDateTime modificationTime = 0;
    int modificationFlags = 0;
};

// Brings the tag's map state up to date with its recent row at time `now`. Without a
// row only `stale` changes (a tag with a time limit and no value is stale); the other
// fields keep what they held. A range test reads "not at or above the low limit, or
// above the high limit", so a value that is not a number is out of range.
void ApplyMapRecentValue(TAG& tag, const std::optional<TMapRecentRow>& row, TDateTime now);

// The text of a tag's recent value (its name table, its decimals).
using TMapValueText = std::function<QString(const TAG& tag, double value)>;

// What the three live cells of a tag's box show: classes and HTML texts (names from a
// name table are escaped; "&nbsp;" while the tag has no value).
struct TMapTagCells {
    QString nameClass;
    QString timeClass;
    QString timeText;
    QString valueClass;
    QString valueText;
};
TMapTagCells MapTagCells(const TAG& tag, const TMapValueText& valueText);
