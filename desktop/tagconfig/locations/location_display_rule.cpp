#include "desktop/tagconfig/locations/location_display_rule.h"

namespace LocationDisplayRule {

namespace {
constexpr int kAnybodyRow = 0;
constexpr int kNobodyRow = 5;
constexpr int kGroupCount = 4;
}  // namespace

QList<bool> StatesAfterClick(QList<bool> states) {
    if (states.size() != kNobodyRow + 1) {
        return states;
    }
    const bool anybody = states[kAnybodyRow];
    if (anybody || states[kNobodyRow]) {
        states[kAnybodyRow] = false;
        states[kNobodyRow] = states[kNobodyRow] && !anybody;
        for (int row = 1; row <= kGroupCount; ++row) {
            states[row] = anybody;
        }
    }
    return states;
}

QList<bool> StatesOf(int displayRight) {
    QList<bool> states{false};
    for (int group = 0; group < kGroupCount; ++group) {
        states << ((displayRight & (1 << group)) != 0);
    }
    states << false;
    return states;
}

int BitsOf(const QList<bool>& states) {
    int bits = 0;
    for (int group = 0; group < kGroupCount && group + 1 < states.size(); ++group) {
        if (states[group + 1]) {
            bits |= 1 << group;
        }
    }
    return bits;
}

}  // namespace LocationDisplayRule
