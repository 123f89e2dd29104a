#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "datastore/common/date_time.h"
#include "desktop/pages/history/history_grouping.h"
#include "desktop/pages/recent/recent_page_text.h"

class TAG;

// One measurement of the period, its value in display units.
struct THistorySample {
    TDateTime time = 0;
    int tagId = 0;
    double value = 0;
};

// What the History page is written from. `next` gives the measurements in time order
// (false at the end); `timeUp` is asked before each and ends the reading when true.
struct THistoryInput {
    QString title;
    std::vector<TAG*> tags;  // the visible tags, in column order
    THistoryGrouping grouping{0, 0};
    std::function<bool(THistorySample&)> next;
    std::function<bool()> timeUp;
    TValueText valueText;
};

struct THistoryPageResult {
    QString text;
    bool cut = false;  // reading ended at timeUp
    int rows = 0;      // table rows written below the header
};

// The History page: one column per tag, one row per time or per group, each tag's
// values in a group reduced by its type (Quantity sum, Counter and State last value,
// Angle mean direction, others the mean). No measurement, no table. A failure while
// reading ends the table where it is; the page is still complete.
//
// A long table (more than kHistoryRowsPerPart rows) is written in parts: the title and
// column header in a table of their own that stays in view, the rows in tables of that
// many rows sharing fixed column widths, each of which the browser lays out only when
// it comes into view. So the first rows show at once however long the period.
inline constexpr int kHistoryRowsPerPart = 500;
THistoryPageResult HistoryPageText(THistoryInput& input);

// The accumulation of one page: the values of the row being collected, in the tags'
// history fields.
class THistoryRows {
public:
    THistoryRows(const std::vector<TAG*>& tags, TValueText valueText);

    // Adds a value to its tag (nothing for a tag that is not a column).
    void AccumulateValue(int tagId, double value);
    // The row at `rowTime` from the collected values, which it resets; empty for a
    // row time below 0.
    QString WriteHistoryRow(TDateTime rowTime);
    // The longest value text written so far in each tag's column, in characters.
    const std::vector<int>& LongestTexts() const { return longest_; }

private:
    const std::vector<TAG*>& tags_;
    std::vector<int> longest_;
    QHash<int, TAG*> byId_;
    TValueText valueText_;
};
