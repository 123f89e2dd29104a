#pragma once

// Adds the Comments page to every new main window.
void RegisterCommentsComponents();
