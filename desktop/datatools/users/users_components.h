#pragma once

// Registers the users list, the user editor and the granted users dialog with the
// desktop's dialogs and as launchable windows.
void RegisterUserComponents();
