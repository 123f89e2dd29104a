#pragma once

#include "desktop/chartsreports/hosts/report_host_store.h"
#include "desktop/tagconfig/common/check_marks.h"

// The host dialog's entry checks, in the order the user is told: the name, a type
// (`row.Type` below 0: none chosen), an address that is not blank, for FTP hosts the
// login code then the password, for SMTP hosts the e-mail address, and last a password
// whose scrambled form fits its column. Names the first control that fails.
TFailedCheck CheckReportHostEntry(const TReportHostRow& row);
