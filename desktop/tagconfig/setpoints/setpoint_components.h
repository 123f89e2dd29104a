#pragma once

// Registers "TSetpointDlg" (objectId: the tag id) with the desktop dialogs.
void RegisterSetpointComponents();
