#pragma once

// Registers page switching, the period selector and the Recent values and History
// pages with every new main window, and the period selector as a launchable window.
void RegisterPagesComponents();
