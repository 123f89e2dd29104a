#pragma once

// Registers the data-tool dialogs by class name with the desktop's dialogs and as
// launchable windows.
void RegisterDataToolsComponents();
