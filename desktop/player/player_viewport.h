#pragma once

#include <QString>

#include "datastore/common/date_time.h"

// The player's two windows as plain state: where each window's time axis starts, how
// fast it plays, and what the page shows for it (speed text, enabled buttons, scroll
// bar position, axis range). The page wires its controls and timers to this class, so
// the play rules can be driven without a window.
enum class TPlayerWindow { Top = 0, Bottom = 1 };

struct TPlayerWindowState {
    TDateTime start = 0;  // left edge of the window's time axis
    int speed = 0;        // 0 paused; n > 0 forward at n; n < 0 backward at -n
    bool inUse = false;   // its time axis is visible
    bool timerOn = false;
    // What the last step left for the controls.
    QString speedText = QStringLiteral("Paused");
    bool scrollEnabled = false, backEnabled = false, stopEnabled = false, forwardEnabled = false;
    int scrollPosition = 0;
    TDateTime axisMin = 0, axisMax = 0;
};

// Which windows are in use, which grids show and how the height is split, from the
// visibility of the four value axes (left-top, right-top, left-bottom, right-bottom).
struct TPlayerLayout {
    bool topTimeAxis = false, bottomTimeAxis = false;
    bool gridShown[4] = {true, true, true, true};
    int topEndPercent = 47;      // axes 0 and 1 run from 0 % to here
    int bottomStartPercent = 53; // axes 2 and 3 run from here to 100 %
};
TPlayerLayout PlayerLayout(const bool axisVisible[4]);

class TPlayerViewport {
public:
    static constexpr int kScrollMax = 10000;

    // Days of one unit of the width list: 0 "min.", 1 "hour", 2 "day".
    static TDateTime UnitDays(int unitIndex);
    // Axis label formats (top, bottom) for a viewport width, in the program's format
    // letters (d-mmm hh:nn ...).
    static QString TopLabelFormat(TDateTime width);
    static QString BottomLabelFormat(TDateTime width);
    // The same format in Qt's date format letters.
    static QString QtDateFormat(const QString& format);

    void SetPeriod(TDateTime start, TDateTime end) {
        periodStart_ = start;
        periodEnd_ = end;
    }
    TDateTime PeriodStart() const { return periodStart_; }
    TDateTime PeriodEnd() const { return periodEnd_; }
    TDateTime Width() const { return width_; }
    QString TopFormat() const { return topFormat_; }
    QString BottomFormat() const { return bottomFormat_; }

    // Pauses both windows, takes the width count x unit, clamps both starts into the
    // period, chooses the label formats and steps both windows.
    void SetViewport(int count, int unitIndex);
    // Play limits, speed text, enabled states, scroll position and axis range.
    void Step(TPlayerWindow window);

    // The play buttons, the timer tick and the scroll bar of one window.
    void FastBackward(TPlayerWindow window);
    void Backward(TPlayerWindow window);
    void Stop(TPlayerWindow window);
    void Forward(TPlayerWindow window);
    void FastForward(TPlayerWindow window);
    void Tick(TPlayerWindow window);
    void Scroll(TPlayerWindow window, int position);

    TPlayerWindowState& State(TPlayerWindow window) { return windows_[static_cast<int>(window)]; }
    const TPlayerWindowState& State(TPlayerWindow window) const { return windows_[static_cast<int>(window)]; }

private:
    TPlayerWindowState windows_[2];
    TDateTime periodStart_ = 0, periodEnd_ = 0;
    TDateTime width_ = 1;
    QString topFormat_, bottomFormat_;
};
