#pragma once

// Registers the data import wizard ("TImportDlg") with the desktop's dialogs and as the
// launchable window "import_wizard".
void RegisterImportComponents();
