#pragma once

#include <QString>

// Adapts the null-replacing function calls of archived SQL to the database it is loaded
// into. Only calls are touched (the name followed by optional blanks and "("), so names
// such as ENVLEVEL stay as they are. On SQLite and PostgreSQL (dialects 1 and 2) NVL( and
// ISNULL( become COALESCE(, the standard form both know; on Oracle (dialect 3) ISNULL(
// becomes NVL(. Letters are matched ignoring case.
QString AdaptNullFunctionCalls(const QString& sql, int dialect);
