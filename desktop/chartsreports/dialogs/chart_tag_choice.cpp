/*
 * Keeps one location's tags and, for each chart axis, one tick per tag. Fill loads the rows and
 * gives every axis list a false for each row, so a row number means the same tag in rows_ and in
 * all the tick lists. Toggle changes a single tick after asking MayToggle and moves ticked_ with
 * it, and Chosen turns the ticks into one selection per axis.
 */
#include "desktop/chartsreports/dialogs/chart_tag_choice.h"

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

QString TChartTagChoice::CountText() const {
    return QStringLiteral("%1 of %2").arg(ticked_).arg(kMostChartTags);
}

QString TChartTagChoice::Fill(int locationId) {
    locationName_.clear();
    rows_.clear();
    for (QList<bool>& axis : ticks_) {
        axis.clear();
    }
    ticked_ = 0;
    TADOQuery* query = nullptr;
    QString failure;
    try {
        query = NewQuery(database_, true);
        query->SetSQL(QStringLiteral("SELECT LOCNAME FROM LOCATIONS WHERE LOCID=:locId"));
        SetQueryParam(query->Parameters, QStringLiteral("locId"), locationId, false, 0);
        query->Open();
        if (!query->Eof()) {
            locationName_ = query->Fields(0)->AsString();
        }
        query->SetSQL(QStringLiteral("SELECT TAGID,TAGCODE,TAGNAME FROM TAGS WHERE LOCID=:locId\n"
                                     "AND (DISPLAYRIGHT>255 OR LOGFLAGS=0) ORDER BY TAGNAME"));
        SetQueryParam(query->Parameters, QStringLiteral("locId"), locationId, false, 0);
        query->Open();
        for (; !query->Eof(); query->Next()) {
            rows_.append({query->Fields(0)->AsInteger(), query->Fields(1)->AsString(), query->Fields(2)->AsString()});
            for (QList<bool>& axis : ticks_) {
                axis.append(false);
            }
        }
        // A location without tags has no row 0 to tick, hence the guard. The tick and ticked_ are
        // set together so that the count matches the lists.
        if (!rows_.isEmpty()) {
            ticks_[0][0] = true;
            ticked_ = 1;
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    FreeQuery(database_, query);
    return failure;
}

bool TChartTagChoice::MayToggle(int axis, int row) const {
    if (axis < 0 || axis >= kChartAxes || row < 0 || row >= ticks_[axis].size()) {
        return false;
    }
    // The limit is on ticks, not tags: one tag ticked on two axes uses two of the eight. At 8 a
    // ticked box can still go down to 7, but a ninth tick is refused.
    return ticks_[axis][row] || ticked_ < kMostChartTags;
}

bool TChartTagChoice::Toggle(int axis, int row) {
    if (!MayToggle(axis, row)) {
        return false;
    }
    ticks_[axis][row] = !ticks_[axis][row];
    // Read after the flip, so the new state decides whether the total goes up or down.
    ticked_ += ticks_[axis][row] ? 1 : -1;
    return true;
}

std::array<TTagSelection, kChartAxes> TChartTagChoice::Chosen() const {
    std::array<TTagSelection, kChartAxes> chosen;
    for (int axis = 0; axis < kChartAxes; ++axis) {
        for (int row = 0; row < rows_.size() && chosen[axis].size() < kMostChartTags; ++row) {
            if (ticks_[axis][row]) {
                chosen[axis].append({rows_[row].code, rows_[row].tagId});
            }
        }
    }
    return chosen;
}
