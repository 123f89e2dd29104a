#pragma once

#include <QString>

class TVardelDatabase;

// Table tags: one row per tag. An existing table runs the upgrade chain with its alarm
// flag and display-rights conversions.
bool CheckTagsTable(TVardelDatabase* connection);
// Re-creates TagKey1 (TAGID, unique) to TagKey9.
bool IndexTagsTable(TVardelDatabase* connection, const QString& table);

// The DISPLAYRIGHT that the upgrade gives a tag of this DISPLAYMODE: every group sees
// the tag on every page (0xFFF) except on the pages the tag was hidden from (bit 0x1
// map, 0x2 recent values, 0x4 history).
int DisplayRightOfDisplayMode(int displayMode);
