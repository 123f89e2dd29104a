#pragma once

// Registers "TObjPropDlg" (Edit > Locations > "&Properties" and the tree's pop-up
// item) and the launchable windows location_properties, location_map and
// map_item_positions.
void RegisterLocationComponents();
