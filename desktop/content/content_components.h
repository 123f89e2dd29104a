#pragma once

// Registers the Charts, Reports and Assets pages with every new main window.
void RegisterContentPages();
