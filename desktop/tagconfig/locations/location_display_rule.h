#pragma once

#include <QList>

// The location dialog's display check list: "Anybody", the four groups (bits 0 to 3)
// and "Nobody". "Anybody" works as a button that checks the groups and unchecks
// itself; "Nobody" stays checked and keeps the groups cleared until it is unchecked.
namespace LocationDisplayRule {

// The states after a check or uncheck: when "Anybody" or "Nobody" is checked,
// "Anybody" is unchecked, "Nobody" stays checked only when "Anybody" was not, and the
// groups take the state "Anybody" had.
QList<bool> StatesAfterClick(QList<bool> states);
// The rows as read: the groups from the bits, "Anybody" and "Nobody" unchecked.
QList<bool> StatesOf(int displayRight);
// The stored bits of the four groups.
int BitsOf(const QList<bool>& states);

}  // namespace LocationDisplayRule
