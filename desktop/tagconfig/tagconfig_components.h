#pragma once

// Registers the dialogs of the tag and location configuration that the window opens
// (DesktopDialogs) and its launchable windows. Registering again replaces the entries,
// so a test that stood in a dialog can put the real ones back.
void RegisterTagConfigComponents();
