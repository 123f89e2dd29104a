/*
 * Zooms and scrolls one axis by halving or doubling Step against Maximum, so that their product
 * stays High - Low.
 */
#include "desktop/datatools/dataeditor/zoom_window.h"

#include <algorithm>

void TZoomWindow::Reset(double low, double high) {
    Low = low;
    High = high;
    Step = (high - low) * 0.01;
    Maximum = kPage;
    Position = 0;
}

void TZoomWindow::SetPosition(int position) { Position = std::clamp(position, 0, Maximum); }

void TZoomWindow::ZoomIn(bool keepBottom) {
    if (!CanZoomIn()) {
        return;
    }
    Step /= 2;
    Maximum *= 2;
    // The bottom edge lies Position + kPage steps down: position 0 becomes 100, and 200 half steps
    // equal the old 100.
    SetPosition(keepBottom ? Position * 2 + kPage : Position * 2);
}

void TZoomWindow::ZoomOut(bool keepBottom) {
    if (Maximum <= 2 * kPage) {
        Reset(Low, High);
        return;
    }
    Step *= 2;
    const int position = keepBottom ? (Position - kPage) / 2 : Position / 2;
    Maximum /= 2;
    SetPosition(position);
}
