#pragma once

#include <QList>
#include <QStringList>

// Display rights shown as a check list of user groups: "Anybody", "Visitors" (bit 0),
// "Operators" (bit 1), "Supervisors" (bit 2), "Administrators" (bit 3), for digital
// assets also "Passer-by" (bit 4), and "Nobody". "Anybody" and "Nobody" have no bit of
// their own: checking "Anybody" checks every group, checking "Nobody" clears them; they
// show checked while every group, or none, is checked. Bits outside the groups are kept.
class TDisplayRightsChecks {
public:
    explicit TDisplayRightsChecks(bool withPasserBy = false) : withPasserBy_(withPasserBy) {}

    QStringList Captions() const;
    int RowCount() const { return static_cast<int>(Captions().size()); }
    // The bits of every group together.
    int GroupBits() const { return withPasserBy_ ? 0x1F : 0x0F; }
    // Check state of every row for the stored bits.
    QList<bool> States(int bits) const;
    // The bits after the user sets the check of a row.
    int BitsAfterCheck(int bits, int row, bool checked) const;

private:
    int GroupCount() const { return withPasserBy_ ? 5 : 4; }
    bool withPasserBy_;
};
