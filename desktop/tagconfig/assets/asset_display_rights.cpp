/*
 * Lets the shared check list work out the new bits, then clears 0x10 when row 0 was checked: 0x1F
 * becomes 0x0F.
 */
#include "desktop/tagconfig/assets/asset_display_rights.h"

#include "desktop/tagconfig/common/display_rights.h"

namespace {

constexpr int kPasserByBit = 0x10;

}  // namespace

int AssetRightsAfterCheck(int bits, int row, bool checked) {
    const int after = TDisplayRightsChecks(true).BitsAfterCheck(bits, row, checked);
    return row == 0 && checked ? after & ~kPasserByBit : after;
}
