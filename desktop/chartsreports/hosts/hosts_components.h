#pragma once

// Registers "TReportHostsDlg" in DesktopDialogs (the main window's "Report &Hosts") and
// the launchable windows "report_hosts" and "host_properties".
void RegisterReportHostComponents();
