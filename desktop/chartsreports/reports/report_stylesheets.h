#pragma once

#include <QString>

// The stylesheet a new report starts with: an HTML page with the report's name, the
// location, the period and one table per dataset.
QString DesignReportStylesheet();
// The editor's five-line form of the stylesheet that copies the report XML unchanged.
QString IdentityReportStylesheet();
