#pragma once

class TVardelDatabase;
class QSqlDatabase;

// SIN and COS in SQL (the circular mean of angle inputs uses them). PostgreSQL has
// them; an SQLite library built without its math functions gets them registered on the
// connection. Checked once per opened connection; false when they are missing and
// cannot be registered.
bool EnsureSqlMathFunctions(TVardelDatabase* database);

// Registers SIN and COS (radians) on an open SQLite connection, replacing the library's
// own; false when the driver's SQLite library is not reachable.
bool RegisterSqliteMathFunctions(QSqlDatabase& database);
