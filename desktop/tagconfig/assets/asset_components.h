#pragma once

// Registers "TAssetPropDlg" for the window and the launchable windows
// "asset_properties" (the fixture's picture asset) and "asset_properties_shared" (an
// asset showing that picture's data).
void RegisterAssetPropertiesComponents();

// The fixture's assets that the launchable windows open.
inline constexpr int kLaunchedPictureAssetId = 601;
inline constexpr int kLaunchedSharedAssetId = 602;
