#pragma once

#include <QObject>

#include "desktop/player/player_viewport.h"

class QComboBox;
class QLabel;
class QScrollBar;
class QSpinBox;
class QToolButton;
class TAG;
class TPlayerChart;
class TVardelMainForm;

// The Player page: up to four tags of the location replayed over the period in a top
// and a bottom window, each played, scrolled or stopped on its own timer.
class TPlayerPage : public QObject {
    Q_OBJECT
public:
    explicit TPlayerPage(TVardelMainForm& form);

    static void Attach(TVardelMainForm& form);

    // Refills the four tag lists from the tags grid, keeping each list's position.
    void FillPlayerAxisBoxes();
    // Axis n's series (0 left-top, 1 right-top, 2 left-bottom, 3 right-bottom).
    void LoadPlayerSeries(int n);
    void BuildPlayer();
    // Stops both timers and empties the chart.
    void ClearPlayer();
    void SetPlayerViewport();
    void StepPlayer(TPlayerWindow window);
    // A tick of the window's play timer.
    void PlayerTimerTimer(TPlayerWindow window) { Play(window, &TPlayerViewport::Tick); }

    TPlayerViewport& Viewport() { return viewport_; }
    TPlayerChart* Chart() const { return chart_; }
    QComboBox* AxisBox(int n) const { return axisBoxes_[n]; }
    QSpinBox* PeriodSpin() const { return periodSpin_; }
    QComboBox* PeriodBox() const { return periodBox_; }

    struct TWindowControls {
        QToolButton *fastBack, *back, *stop, *forward, *fastForward;
        QLabel* speed;
        QScrollBar* scroll;
    };
    const TWindowControls& Controls(TPlayerWindow window) const { return controls_[static_cast<int>(window)]; }

private:
    void BuildControls();
    QWidget* WindowBar(TPlayerWindow window);
    void Play(TPlayerWindow window, void (TPlayerViewport::*action)(TPlayerWindow));
    TAG* TagById(int tagId) const;

    TVardelMainForm& form_;
    TPlayerViewport viewport_;
    TPlayerChart* chart_ = nullptr;
    QComboBox* axisBoxes_[4] = {};
    QSpinBox* periodSpin_ = nullptr;
    QComboBox* periodBox_ = nullptr;
    TWindowControls controls_[2] = {};
    bool settingsApplied_ = false;
};
