#pragma once

// Registers "TChartPropDlg" in DesktopDialogs and the launchable windows
// "chart_properties" (a chart saved by the launcher's fixture) and "chart_editor".
void RegisterChartDefinitionEditor();
