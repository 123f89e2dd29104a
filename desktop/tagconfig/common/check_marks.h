#pragma once

#include <QString>

class QWidget;

// The control that failed a dialog's entry checks: the checks run in a plain class,
// which names the page (the object name of a tab page, empty without pages) and the
// control (its object name); empty when every entry passed.
struct TFailedCheck {
    QString page;
    QString control;
    bool Failed() const { return !control.isEmpty(); }
};

// Gives every control that an earlier check marked its window colour back, then marks
// the failed control red and brings its page to the front.
void ShowFailedCheck(QWidget* dialog, const TFailedCheck& failure);
