#pragma once

// Registers, once, what every desktop library adds to the program: the dialogs other
// libraries open (DesktopDialogs), the window's extensions (tree, pages, services) and
// the windows the launcher opens by name. The program, the tests and the launcher call
// it, so all see the same set. A new desktop library adds its call here.
void RegisterDesktopComponents();
