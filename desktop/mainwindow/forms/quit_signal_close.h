#pragma once

// The end of the user's session (SIGTERM) or Ctrl+C in a terminal (SIGINT) closes the
// program's main windows as File > Exit does and ends its event loop, so that the
// program's orderly end (FormDestroy) writes the settings file. Open dialogs close as
// if cancelled, also those of the start-up (the login), which then stops. Call once,
// after the application object exists.
void CloseMainWindowsOnQuitSignals();
