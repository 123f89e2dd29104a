#pragma once

// Registers "TReportPropDlg" with the desktop dialogs and the "report_properties" window.
void RegisterReportDefinitionEditor();
