#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "datastore/common/date_time.h"

class TAG;

// Pending limit changes in TAGS.ModificationFlags: set while the logger has not yet
// taken the changed limit over.
inline constexpr int kPendingTarget = 0x02;
inline constexpr int kPendingLoLo = 0x08;
inline constexpr int kPendingLo = 0x10;
inline constexpr int kPendingHi = 0x20;
inline constexpr int kPendingHiHi = 0x40;

// A tag's recent value, already in display units.
struct TRecentValue {
    TDateTime time = 0;
    double value = 0;
    int modificationFlags = 0;
};

// The states a recent value gives its row.
struct TRecentState {
    bool stale = false;
    bool warning = false;
    bool error = false;
    int gaugePercent = 0;
};
TRecentState RecentStateOf(const TAG& tag, double value, TDateTime time, TDateTime now);

// One visible tag of the page, with its recent value when it has one.
struct TRecentRow {
    const TAG* tag = nullptr;
    std::optional<TRecentValue> recent;
};

// The text of a value or limit of a tag (through its name table).
using TValueText = std::function<QString(const TAG& tag, double value)>;

// The Recent values page of a location: the head, and with at least one visible tag a
// table with the title, the header and one row per tag that has a recent value.
QString RecentPageText(const QString& title, const std::vector<TRecentRow>& rows, TDateTime now,
                       const TValueText& valueText);
