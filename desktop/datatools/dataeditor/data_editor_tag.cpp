/*
 * Holds the time-stamped points of one tag in memory and carries out the editor's operations on
 * them. Edits look a time up with FindPoint, append a point when nothing is there, and leave State
 * bits that the save later turns into database writes. Sorted links these steps: a lookup that
 * misses clears it when an append would break the time order, and the next lookup or new range
 * walk sorts again. Range walks share one cursor, RangeIndex, so a tag carries one walk at a time.
 */
#include "desktop/datatools/dataeditor/data_editor_tag.h"

#include <QList>
#include <QPointF>
#include <algorithm>
#include <limits>

#include "datastore/values/original_values.h"
#include "desktop/datatools/dataeditor/data_editor_series.h"

namespace {
// Uses lowest(), because min() of a double is the smallest positive value and would shut out times
// at or below zero.
constexpr double kDataEditorBeginOfTime = std::numeric_limits<double>::lowest();
constexpr double kDataEditorEndOfTime = std::numeric_limits<double>::max();
}  // namespace

// MinValue and MaxValue start at the lo and hi limits, so the value range spans these even without
// points.
TDataEditorTag::TDataEditorTag(TVardelDatabase* connection, int tagId, double periodStart, double periodEnd,
                               double loLoLimit, double loLimit, double hiLimit, double hiHiLimit, int decimals,
                               bool hasDependants)
    : Connection(connection),
      HasDependants(hasDependants),
      TagId(tagId),
      MinValue(loLimit),
      LoLoLimit(loLoLimit),
      LoLimit(loLimit),
      HiLimit(hiLimit),
      HiHiLimit(hiHiLimit),
      MaxValue(hiLimit),
      Decimals(decimals) {
    if (tagId > 0) {
        Load(periodStart, periodEnd);
    }
}

TDataEditorTag::~TDataEditorTag() { Clear(); }

void TDataEditorTag::Clear() {
    Sorted = false;
    Points.clear();
}

void TDataEditorTag::SortPoints() {
    std::stable_sort(Points.begin(), Points.end(),
                     [](const auto& a, const auto& b) { return ComparePointTimes(a.get(), b.get()) < 0; });
    Sorted = true;
}

double TDataEditorTag::FirstTime() {
    if (!Sorted) {
        SortPoints();
    }
    return Points.empty() ? 0 : Points.front()->Time;
}

double TDataEditorTag::LastTime() {
    if (!Sorted) {
        SortPoints();
    }
    return Points.empty() ? 0 : Points.back()->Time;
}

// Finds the point at exactly this time, deleted ones included. A miss also prepares an append: the
// caller may push a point of this time at the end of the list, since Sorted has been cleared here
// if that would break the order.
TDataEditorPoint* TDataEditorTag::FindPoint(double time) {
    const double first = FirstTime();
    if (time < first) {
        Sorted = false;
        return nullptr;
    }
    const double last = LastTime();
    if (time > last || Points.empty()) {
        // A point appended at this time keeps the list in order.
        return nullptr;
    }
    const int count = static_cast<int>(Points.size());
    int start = 0;
    if (last > first) {
        // Guesses the index as if the times were evenly spaced: with 11 points from 0 to 10, time
        // 4 gives 4 / 10 * 10 = index 4. Uneven spacing only lengthens the scans below, forward
        // and then back from the guess.
        start = static_cast<int>((time - first) / (last - first) * (count - 1));
    }
    start = std::clamp(start, 0, count - 1);
    for (int i = start; i < count && Points[i]->Time <= time; ++i) {
        if (Points[i]->Time == time) {
            return Points[i].get();
        }
    }
    for (int i = start; i >= 0 && Points[i]->Time >= time; --i) {
        if (Points[i]->Time == time) {
            return Points[i].get();
        }
    }
    if (time < last) {
        Sorted = false;  // a point added now lands inside the list
    }
    return nullptr;
}

TDataEditorPoint* TDataEditorTag::FirstInRange(double from, double to) {
    if (!Sorted) {
        SortPoints();
    }
    RangeIndex = 0;
    return NextInRange(from, to);
}

// RangeIndex has already moved past the point returned last, so marking that point deleted does
// not disturb the walk. The bounds are not remembered: pass the same ones at each step.
TDataEditorPoint* TDataEditorTag::NextInRange(double from, double to) {
    const int count = static_cast<int>(Points.size());
    while (RangeIndex >= 0 && RangeIndex < count) {
        TDataEditorPoint* point = Points[RangeIndex++].get();
        if (!point->IsDeleted() && point->Time >= from && point->Time <= to) {
            return point;
        }
    }
    return nullptr;
}

TDataEditorPoint* TDataEditorTag::LastInRange(double from, double to) {
    if (!Sorted) {
        SortPoints();
    }
    RangeIndex = static_cast<int>(Points.size()) - 1;
    return PrevInRange(from, to);
}

TDataEditorPoint* TDataEditorTag::PrevInRange(double from, double to) {
    const int count = static_cast<int>(Points.size());
    while (RangeIndex >= 0 && RangeIndex < count) {
        TDataEditorPoint* point = Points[RangeIndex--].get();
        if (!point->IsDeleted() && point->Time >= from && point->Time <= to) {
            return point;
        }
    }
    return nullptr;
}

void TDataEditorTag::TakeIn(double value) {
    MinValue = std::min(MinValue, value);
    MaxValue = std::max(MaxValue, value);
}

double TDataEditorTag::Rounded(double value) const { return RoundEditedValue(value, Decimals); }

TDataEditorPoint* TDataEditorTag::Append(double time, double originalValue, double value) {
    Points.push_back(std::make_unique<TDataEditorPoint>(time, originalValue, value));
    return Points.back().get();
}

TDataEditorPoint* TDataEditorTag::AppendInserted(double time, double rounded) {
    TDataEditorPoint* point = Append(time, rounded, rounded);
    point->MarkInserted();
    return point;
}

TDataEditorPoint* TDataEditorTag::AddMeasurement(double time, double value) {
    if (TDataEditorPoint* point = FindPoint(time)) {
        return point;  // the first row of a time wins
    }
    TakeIn(value);
    // The original keeps the unrounded reading. State stays 0, so rounding a loaded value does not
    // by itself cause a write.
    return Append(time, value, Rounded(value));
}

TDataEditorPoint* TDataEditorTag::AddOriginal(double time, double value, bool flag) {
    TDataEditorPoint* point = FindPoint(time);
    if (!point) {
        // Its measurement was deleted by an earlier edit.
        point = Append(time, value, Rounded(value));
        point->SetDeleted(true);
    }
    TakeIn(value);
    // Replaces what AddMeasurement took as the original, which may be an edited value.
    point->OriginalValue = value;
    point->HasOriginalRow = true;
    point->OriginalFlag = flag;
    return point;
}

TDataEditorPoint* TDataEditorTag::SetValue(double time, double value) {
    Modified = true;
    const double rounded = Rounded(value);
    TDataEditorPoint* point = FindPoint(time);
    if (!point) {
        point = AppendInserted(time, rounded);
    }
    TakeIn(rounded);
    point->Value = rounded;
    point->SetChanged(true);
    return point;
}

// A live point at this time wins and keeps its value; a deleted one is revived with the new value.
// Modified is set and the value range widened in either case.
TDataEditorPoint* TDataEditorTag::AddIfMissing(double time, double value) {
    Modified = true;
    const double rounded = Rounded(value);
    TDataEditorPoint* point = FindPoint(time);
    if (!point) {
        point = AppendInserted(time, rounded);
        point->SetChanged(true);
    } else if (point->IsDeleted()) {
        point->Value = rounded;
        point->SetChanged(true);
        point->SetDeleted(false);
    }
    TakeIn(rounded);
    return point;
}

TDataEditorPoint* TDataEditorTag::DeletePoint(double time) {
    Modified = true;
    TDataEditorPoint* point = FindPoint(time);
    if (point) {
        point->SetDeleted(true);
    }
    return point;
}

void TDataEditorTag::ApplyBaseLine(TDataEditorTag* baseTag, int mode, double start, double end) {
    // p and q enclose the time being compared. A base point exactly at start makes both the same
    // point; with no base point on one side nothing is done.
    TDataEditorPoint* p = baseTag->LastInRange(kDataEditorBeginOfTime, start);
    TDataEditorPoint* q = baseTag->FirstInRange(start, kDataEditorEndOfTime);
    if (!p || !q) {
        return;
    }
    for (TDataEditorPoint* r = FirstInRange(start, end); r; r = NextInRange(start, end)) {
        // Both walks ascend, so q only moves forward. They need two different tags, as each tag
        // has a single cursor.
        while (q->Time < r->Time) {
            p = q;
            q = baseTag->NextInRange(start, kDataEditorEndOfTime);
            if (!q) {
                return;  // beyond the last base point nothing is touched
            }
        }
        double base = p->Value;
        // Equal times keep p's value, as the slope would divide by zero. Otherwise the base is a
        // straight line: from (0, 10) to (4, 20), time 1 gives 10 + 1 * 10 / 4 = 12.5, so mode 1
        // deletes a 13 and leaves a 12.5.
        if (q->Time > p->Time) {
            base = p->Value + (r->Time - p->Time) * (q->Value - p->Value) / (q->Time - p->Time);
        }
        if ((mode == 1 && r->Value > base) || (mode == 2 && r->Value < base)) {
            Modified = true;
            r->SetDeleted(true);
        } else if (mode == 3) {
            Modified = true;
            r->Value = base;  // exact, not rounded
            r->SetChanged(true);
        }
    }
}

void TDataEditorTag::MergeFrom(TDataEditorTag* referenceTag, double start, double end) {
    for (TDataEditorPoint* point = referenceTag->FirstInRange(start, end); point;
         point = referenceTag->NextInRange(start, end)) {
        AddIfMissing(point->Time, point->Value);
    }
}

void TDataEditorTag::RestoreOriginals(double start, double end) {
    // Runs backwards, so an erase shifts only points already visited.
    for (int i = static_cast<int>(Points.size()) - 1; i >= 0; --i) {
        TDataEditorPoint* point = Points[i].get();
        if (point->Time < start || point->Time > end) {
            continue;
        }
        if (point->IsInserted()) {
            Points.erase(Points.begin() + i);  // order of the rest is unchanged
            continue;
        }
        point->State = 0;
        // A point that was edited in and already saved has rows in the database, so it is marked
        // deleted for the next save rather than erased.
        if (point->OriginalFlag) {
            point->SetDeleted(true);
            Modified = true;
        } else if (point->HasOriginalRow) {
            // The stored measurement may be an edited one, so the point counts as changed to get
            // its original written back. Without an original row, clearing State is enough.
            point->SetChanged(true);
            Modified = true;
        }
        point->Value = Rounded(point->OriginalValue);
    }
}

void TDataEditorTag::FillSeries(TDataEditorSeries* series, bool originals) const {
    QList<QPointF> line;
    line.reserve(static_cast<qsizetype>(Points.size()));
    for (const auto& point : Points) {
        if (originals) {
            // Points that were edited in have no original to show, while deleted ones still appear
            // on this line.
            if (!point->OriginalFlag) {
                line.append(QPointF(point->Time, point->OriginalValue));
            }
        } else if (!point->IsDeleted()) {
            line.append(QPointF(point->Time, point->Value));
        }
    }
    series->ReplacePoints(line);
}
