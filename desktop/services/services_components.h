#pragma once

// Registers the service control with every new window, and its two dialogs as
// launchable windows.
void RegisterServicesComponents();
