#pragma once

// The display rights of a digital asset follow the frame's check list with "Passer-by"
// (bit 4), except that "Anybody" checks the four user groups only: a passer-by sees
// an asset only when that is chosen on its own.
int AssetRightsAfterCheck(int bits, int row, bool checked);
