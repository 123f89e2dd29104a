#pragma once

// The visible window of one axis of the editor's chart: always 100 steps of `Step`,
// placed by a scroll position between 0 and `Maximum`. Zooming in halves the step and
// doubles the range, at most twelve times (4096-fold); zooming out from the first
// level goes back to the whole range.
class TZoomWindow {
public:
    static constexpr int kPage = 100;
    static constexpr int kMaximumLimit = 409600;

    // The whole range from `low` to `high`: step a hundredth of it, position 0.
    void Reset(double low, double high);
    // `keepBottom`: the value axis keeps its bottom edge (its position counts down from
    // the top); the time axis keeps its left edge.
    void ZoomIn(bool keepBottom);
    void ZoomOut(bool keepBottom);
    void SetPosition(int position);

    bool CanZoomIn() const { return Maximum < kMaximumLimit; }
    bool CanZoomOut() const { return Maximum > kPage; }

    double Low = 0;   // PeriodStart or ValueMin
    double High = 0;  // PeriodEnd or ValueMax
    double Step = 0;
    int Position = 0;
    int Maximum = kPage;

    // Time axis: counted up from Low.
    double VisibleFromLow() const { return Low + Position * Step; }
    double VisibleToLow() const { return Low + (Position + kPage) * Step; }
    // Value axis: counted down from High (position 0 at the top).
    double VisibleFromHigh() const { return High - (Position + kPage) * Step; }
    double VisibleToHigh() const { return High - Position * Step; }
};
