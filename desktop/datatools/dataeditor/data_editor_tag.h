#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/datatools/dataeditor/data_editor_point.h"

class TVardelDatabase;
class TDataEditorSeries;

// The points of one tag within the editor's period, read from MEASUREMENTS and
// ORIGINALVALUES, with the editor's operations on them and the write-back. With tag id
// 0 it is the hand-drawn base line, which is never loaded nor saved. At most one point
// per time; deleted points stay in the list until saved so that a restore can bring
// them back. The list is sorted by time on demand (`Sorted`).
class TDataEditorTag {
public:
    // Loads the period (start excluded, end included) when tagId > 0; see Loaded.
    TDataEditorTag(TVardelDatabase* connection, int tagId, double periodStart, double periodEnd,
                   double loLoLimit, double loLimit, double hiLimit, double hiHiLimit, int decimals,
                   bool hasDependants);
    ~TDataEditorTag();
    TDataEditorTag(const TDataEditorTag&) = delete;
    TDataEditorTag& operator=(const TDataEditorTag&) = delete;

    bool Sorted = false;
    TVardelDatabase* Connection;  // borrowed
    std::int32_t RangeIndex = 0;
    bool HasDependants;
    bool Modified = false;  // edited since the last successful save
    bool Loaded = false;
    std::int32_t TagId;
    std::vector<std::unique_ptr<TDataEditorPoint>> Points;
    double MinValue;
    double LoLoLimit, LoLimit, HiLimit, HiHiLimit;
    double MaxValue;
    std::int32_t Decimals;

    void Clear();
    double FirstTime();  // 0 for an empty list
    double LastTime();
    TDataEditorPoint* FindPoint(double time);

    // Live points with from <= time <= to, in ascending or descending time order.
    TDataEditorPoint* FirstInRange(double from, double to);
    TDataEditorPoint* NextInRange(double from, double to);
    TDataEditorPoint* LastInRange(double from, double to);
    TDataEditorPoint* PrevInRange(double from, double to);

    TDataEditorPoint* AddMeasurement(double time, double value);
    TDataEditorPoint* AddOriginal(double time, double value, bool flag);

    TDataEditorPoint* SetValue(double time, double value);
    TDataEditorPoint* AddIfMissing(double time, double value);
    TDataEditorPoint* DeletePoint(double time);
    // Mode 1 deletes the points above the base, 2 those below, 3 moves them onto it.
    void ApplyBaseLine(TDataEditorTag* baseTag, int mode, double start, double end);
    void MergeFrom(TDataEditorTag* referenceTag, double start, double end);
    void RestoreOriginals(double start, double end);
    // The data line (originals false) or the original line (true).
    void FillSeries(TDataEditorSeries* series, bool originals) const;
    // Writes the changed points in one transaction; true when committed.
    bool Save();

    // Sorts the list by time (after an anchor moved).
    void SortPoints();

private:
    void TakeIn(double value);
    double Rounded(double value) const;
    TDataEditorPoint* Append(double time, double originalValue, double value);
    TDataEditorPoint* AppendInserted(double time, double rounded);
    void Load(double periodStart, double periodEnd);
    bool WritePoints(double recentTime, bool& recentTouched);
};
