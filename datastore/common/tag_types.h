#pragma once

// TAGTYPE values that change how a tag's values are shown or aggregated.
inline constexpr int kTagTypeQuantity = 2;
inline constexpr int kTagTypeCounter = 3;
inline constexpr int kTagTypeStateStep = 5;
inline constexpr int kTagTypeAngle = 6;
