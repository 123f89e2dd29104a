#pragma once

// Reads a table's layout from the database's own catalogue, for tests of the schema.

#include <QString>

#include "datastore/sql/connection.h"

namespace qorv::testing {

// The columns in their order as "NAME:KIND" joined by blanks, names upper-cased. Kinds:
// I integer, F float, D date-time, B blob, T<n> text of n characters (VARCHAR2,
// VARCHAR), C<n> fixed text. Other types appear as the database names them.
QString ColumnLayout(TVardelDatabase* db, const QString& table);

// The table's indexes as "name(COL1,COL2)" with a trailing "U" when unique, sorted by
// the lower-cased name and joined by blanks.
QString IndexLayout(TVardelDatabase* db, const QString& table);

// The type as the database declared it (SQLite) or names it (PostgreSQL's data_type).
QString DeclaredColumnType(TVardelDatabase* db, const QString& table, const QString& column);

// Runs a statement directly on the connection; fails the test when it fails.
void ExecuteSql(TVardelDatabase* db, const QString& sql);

}  // namespace qorv::testing
