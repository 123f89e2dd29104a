#pragma once

#include <QString>

// The name of a result column as the report shows it. PostgreSQL folds unquoted names
// to lower case ("SELECT TAGID" gives "tagid"), while the other databases return them
// as written or as created, and stylesheets match element names with case. On
// PostgreSQL a name in lower case therefore takes its spelling from the SQL text (an
// "AS name" alias first, else the first identifier of that name), and the upper case
// in which the system's tables are created when the text does not spell it
// ("SELECT *"). Quoted names, other names, and every name on other databases stay as
// they are.
QString ReportColumnName(int dialect, const QString& sql, const QString& name);
