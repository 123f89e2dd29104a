#pragma once

// Registers the tag properties dialog as launchable windows (a new, an existing, a
// calculated and a cloned tag).
void RegisterTagDialogComponents();
