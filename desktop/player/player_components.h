#pragma once

// Adds the Player page to every new main window.
void RegisterPlayerComponents();
