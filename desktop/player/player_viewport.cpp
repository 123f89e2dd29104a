/*
 * Holds the play rules of the two windows and turns axis visibility into a page layout.
 * SetViewport fixes the shared width and clamps both starts into the period. The play buttons then
 * set a signed speed, Tick moves the start by it, and Step enforces the limits and derives what
 * the controls show. The period must be set before SetViewport, since the clamps and Step read it.
 */
#include "desktop/player/player_viewport.h"

#include <utility>

TPlayerLayout PlayerLayout(const bool axisVisible[4]) {
    TPlayerLayout layout;
    layout.topTimeAxis = axisVisible[0] || axisVisible[1];
    layout.bottomTimeAxis = axisVisible[2] || axisVisible[3];
    // A right axis draws its grid only when the left one of its window does not.
    layout.gridShown[1] = !axisVisible[0];
    layout.gridShown[3] = !axisVisible[2];
    // A window without its neighbour takes the full height: with only axis 2 visible, the bottom
    // part starts at 0 % instead of 53 %. With both or neither in use, the default split stays.
    if (layout.bottomTimeAxis && !layout.topTimeAxis) {
        layout.bottomStartPercent = 0;
    } else if (layout.topTimeAxis && !layout.bottomTimeAxis) {
        layout.topEndPercent = 100;
    }
    return layout;
}

TDateTime TPlayerViewport::UnitDays(int unitIndex) {
    switch (unitIndex) {
        case 0:
            return 1.0 / 1440;
        case 1:
            return 1.0 / 24;
        default:
            return 1;
    }
}

namespace {

// The axis label formats (top axis, bottom axis) for a viewport width in days.
std::pair<const char*, const char*> LabelFormats(TDateTime width) {
    if (width < 0.006944444444444444) {  // 10 minutes
        return {"d-mmm hh:nn:ss", "hh:nn:ss d-mmm"};
    }
    if (width < 0.4166666666666667) {  // 10 hours
        return {"d-mmm hh:nn", "hh:nn d-mmm"};
    }
    // Widths from 10 hours up to 10 days fall through to the format with whole hours, so a one-day
    // axis reads "d-mmm h'h'".
    if (width >= 10) {
        return {"yyyy d-mmm", "d-mmm yyyy"};
    }
    return {"d-mmm h'h'", "h'h' d-mmm"};
}

}  // namespace

QString TPlayerViewport::TopLabelFormat(TDateTime width) {
    return QLatin1String(LabelFormats(width).first);
}

QString TPlayerViewport::BottomLabelFormat(TDateTime width) {
    return QLatin1String(LabelFormats(width).second);
}

// Qt writes months as M and minutes as m, so "hh:nn d-mmm" becomes "hh:mm d-MMM".
QString TPlayerViewport::QtDateFormat(const QString& format) {
    QString qt = format;
    qt.replace(QStringLiteral("mmm"), QStringLiteral("MMM"));
    qt.replace(QStringLiteral("nn"), QStringLiteral("mm"));
    return qt;
}

void TPlayerViewport::SetViewport(int count, int unitIndex) {
    for (auto& window : windows_) {
        window.speed = 0;
        window.timerOn = false;
    }
    width_ = count * UnitDays(unitIndex);
    for (auto& window : windows_) {
        if (window.start < periodStart_) {
            window.start = periodStart_;
        }
        // A period shorter than the width leaves the start before the period.
        if (window.start > periodEnd_ - width_) {
            // This clamp runs second and therefore wins: with a period from 0 to 1 and a width of
            // 2, the start ends at -1 and the axis at the period end.
            window.start = periodEnd_ - width_;
        }
    }
    topFormat_ = TopLabelFormat(width_);
    bottomFormat_ = BottomLabelFormat(width_);
    Step(TPlayerWindow::Top);
    Step(TPlayerWindow::Bottom);
}

void TPlayerViewport::Step(TPlayerWindow which) {
    TPlayerWindowState& w = State(which);
    // A limit stops only play that runs towards it, so a window resting at the period start can
    // still go forward.
    if (w.start <= periodStart_ && w.speed < 0) {
        w.speed = 0;
        w.start = periodStart_;
    }
    // Forward play runs until the window's left edge reaches the period end.
    if (w.start >= periodEnd_ && w.speed > 0) {
        w.speed = 0;
        w.start = periodEnd_;
    }
    if (w.speed < 0) {
        w.speedText = QString::number(-w.speed) + QStringLiteral("x backward");
    } else if (w.speed == 0) {
        w.timerOn = false;
        w.speedText = QStringLiteral("Paused");
    } else {
        w.speedText = QString::number(w.speed) + QStringLiteral("x forward");
    }
    w.scrollEnabled = w.speed == 0 && w.inUse;
    w.backEnabled = w.start > periodStart_ && w.inUse;
    w.stopEnabled = w.speed != 0 && w.inUse;
    w.forwardEnabled = periodEnd_ - width_ > w.start && w.inUse;
    // An empty period would divide by zero, so scroll position and axis range then keep their
    // earlier values.
    const TDateTime length = periodEnd_ - periodStart_;
    if (length > 0) {
        // A start 2.5 days into a 10-day period gives position 2500; Scroll does the reverse.
        w.scrollPosition = static_cast<int>((w.start - periodStart_) * kScrollMax / length);
        w.axisMin = w.start;
        w.axisMax = w.start + width_;
    }
}

void TPlayerViewport::FastBackward(TPlayerWindow which) {
    TPlayerWindowState& w = State(which);
    // Repeated clicks give -2, -4, -8, -16 and then -2 again. The speed text and buttons change
    // only at the next Step.
    w.speed = w.speed >= 0 || w.speed < -15 ? -2 : 2 * w.speed;
    w.timerOn = true;
}

void TPlayerViewport::Backward(TPlayerWindow which) {
    State(which).speed = -1;
    State(which).timerOn = true;
}

void TPlayerViewport::Stop(TPlayerWindow which) {
    State(which).speed = 0;
    Step(which);
}

void TPlayerViewport::Forward(TPlayerWindow which) {
    State(which).speed = 1;
    State(which).timerOn = true;
}

void TPlayerViewport::FastForward(TPlayerWindow which) {
    TPlayerWindowState& w = State(which);
    w.speed = w.speed <= 0 || w.speed > 15 ? 2 : 2 * w.speed;
    w.timerOn = true;
}

void TPlayerViewport::Tick(TPlayerWindow which) {
    TPlayerWindowState& w = State(which);
    // Each tick moves the window by speed percent of its width.
    w.start += w.speed * (width_ * 0.01);
    Step(which);
}

void TPlayerViewport::Scroll(TPlayerWindow which, int position) {
    State(which).start = periodStart_ + position * (periodEnd_ - periodStart_) / kScrollMax;
    Step(which);
}
