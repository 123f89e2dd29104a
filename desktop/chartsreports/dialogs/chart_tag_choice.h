#pragma once

#include <QList>
#include <QString>
#include <array>

#include "desktop/tagconfig/pickers/tag_selection.h"

class TVardelDatabase;

// The four vertical axes of a chart: left-top, left-bottom, right-top, right-bottom.
inline constexpr int kChartAxes = 4;
// The most tags ticked over the four axes together.
inline constexpr int kMostChartTags = 8;

struct TChartTagRow {
    int tagId = 0;
    QString code;
    QString name;
};

// What the chart tag selector does, without its window: the location's tags offered to
// each axis, and the ticks over all four kept within kMostChartTags.
class TChartTagChoice {
public:
    explicit TChartTagChoice(TVardelDatabase* database) : database_(database) {}

    // Reads the location's name and its tags that have a right in the player and history
    // group (DISPLAYRIGHT above 0xFF) or are not logged (LOGFLAGS 0), by name; ticks the
    // first tag of the first axis. Returns the failure's message (empty on success); the
    // rows read so far stay, unticked.
    QString Fill(int locationId);

    const QString& LocationName() const { return locationName_; }
    const QList<TChartTagRow>& Rows() const { return rows_; }
    bool Ticked(int axis, int row) const { return ticks_[axis].value(row); }
    int TickedCount() const { return ticked_; }
    // "%d of %d": ticked tags, kMostChartTags.
    QString CountText() const;

    // A ticked box may always be unticked; an unticked one only below the maximum.
    bool MayToggle(int axis, int row) const;
    // Changes the tick when allowed; false otherwise.
    bool Toggle(int axis, int row);

    // The ticked tags of each axis in row order (code, id).
    std::array<TTagSelection, kChartAxes> Chosen() const;

private:
    TVardelDatabase* database_;
    QString locationName_;
    QList<TChartTagRow> rows_;
    std::array<QList<bool>, kChartAxes> ticks_;
    int ticked_ = 0;
};
