#pragma once

// Registers the charts and reports dialogs that other desktop libraries open
// (DesktopDialogs: "TReportTagSelectorDlg", "TChartPropDlg") and their launchable windows. Registering
// again replaces the entries, so a test that stood in a dialog can put the real ones
// back.
void RegisterChartsReportsComponents();
