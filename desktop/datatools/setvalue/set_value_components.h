#pragma once

// Registers the value dialog with the desktop's dialogs and as launchable windows.
void RegisterSetValueComponents();
