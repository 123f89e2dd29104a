#pragma once

// Registers the conversion and name table lists with the window ("TCnvTablesDlg",
// "TNameTablesDlg") and the lists and editors with the launcher.
void RegisterTableComponents();
