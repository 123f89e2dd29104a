#pragma once

#include <cstdint>

// One time-stamped value of a tag in the visual data editor, with the value it had
// when first stored and what the editor did to it since the tag was loaded.
class TDataEditorPoint {
public:
    enum : std::uint32_t { psInserted = 1, psChanged = 2, psDeleted = 4 };

    TDataEditorPoint(double time, double originalValue, double value)
        : Time(time), OriginalValue(originalValue), Value(value) {}

    double Time;
    double OriginalValue;  // the first stored value (the ORIGINALVALUES row when there is one)
    double Value;
    bool HasOriginalRow = false;
    bool OriginalFlag = false;  // the point did not exist before it was edited in
    std::uint32_t State = 0;

    void MarkInserted() {
        OriginalFlag = true;
        State |= psInserted;
    }
    void SetChanged(bool on) { SetBit(psChanged, on); }
    void SetDeleted(bool on) { SetBit(psDeleted, on); }
    bool IsInserted() const { return (State & psInserted) != 0; }
    bool IsDirty() const { return State != 0; }
    bool IsDeleted() const { return (State & psDeleted) != 0; }

private:
    void SetBit(std::uint32_t bit, bool on) { State = on ? (State | bit) : (State & ~bit); }
};

// -1, 0 or 1 by time: the order of a point list.
inline int ComparePointTimes(const TDataEditorPoint* a, const TDataEditorPoint* b) {
    return a->Time < b->Time ? -1 : (a->Time > b->Time ? 1 : 0);
}
