#include "desktop/tagconfig/common/display_rights.h"

QStringList TDisplayRightsChecks::Captions() const {
    QStringList captions{QStringLiteral("Anybody"), QStringLiteral("Visitors"), QStringLiteral("Operators"),
                         QStringLiteral("Supervisors"), QStringLiteral("Administrators")};
    if (withPasserBy_) {
        captions << QStringLiteral("Passer-by");
    }
    captions << QStringLiteral("Nobody");
    return captions;
}

QList<bool> TDisplayRightsChecks::States(int bits) const {
    const int groups = bits & GroupBits();
    QList<bool> states;
    states << (groups == GroupBits());
    for (int group = 0; group < GroupCount(); ++group) {
        states << ((groups & (1 << group)) != 0);
    }
    states << (groups == 0);
    return states;
}

int TDisplayRightsChecks::BitsAfterCheck(int bits, int row, bool checked) const {
    const int nobodyRow = GroupCount() + 1;
    if (row == 0) {
        return checked ? bits | GroupBits() : bits;
    }
    if (row == nobodyRow) {
        return checked ? bits & ~GroupBits() : bits;
    }
    if (row < 0 || row > nobodyRow) {
        return bits;
    }
    const int bit = 1 << (row - 1);
    return checked ? bits | bit : bits & ~bit;
}
