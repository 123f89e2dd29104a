#pragma once

// Registers the main window's launchable windows: the window for an administrator, a
// view-only user and in kiosk mode, the login and change-password dialogs, the about box.
void RegisterMainWindowComponents();
