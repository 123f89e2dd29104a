#pragma once

// Registers "TDataEditorDlg" and the launchable "visual_data_editor".
void RegisterDataEditorComponents();
