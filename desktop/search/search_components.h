#pragma once

// Gives every new main window its "Search..." command and the search dialog's
// launchable window.
void RegisterSearchComponents();
