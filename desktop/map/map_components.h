#pragma once

// Registers the Map page with every new main window.
void RegisterMapComponents();
