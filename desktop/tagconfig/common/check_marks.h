#pragma once

#include <QString>

class QWidget;

// The control that failed a dialog's entry checks: the checks run in a plain class,
// which names the page (the object name of a tab page, empty without pages) and the
// control (its object name); empty when every entry passed.
struct TFailedCheck {
    QString page;
    QString control;
    // What is missing or wrong, shown beside the control; empty: the red mark says it.
    QString reason = {};
    bool Failed() const { return !control.isEmpty(); }
};

// Gives every control that an earlier check marked its window colour back, then marks
// the failed control red (a button's caption, any other control's background), brings
// its page to the front and shows the reason as the control's tip.
void ShowFailedCheck(QWidget* dialog, const TFailedCheck& failure);
// Whether ShowFailedCheck marked the control and has not cleared it since.
bool IsCheckMarked(const QWidget* control);
