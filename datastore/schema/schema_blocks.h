#pragma once

#include <QString>
#include <QStringList>

class TVardelDatabase;

// The building blocks of the schema. Every block takes the connection first and the
// table second, runs each statement in a query of its own and lets no database error
// escape. Creating and adding blocks report by their result and by the connection's
// LastError ("table message", or "table.column message" / "table.index message");
// dropping blocks ignore every failure and return true.
//
// The statements take the connection's dialect (see schema_statements.h): type forms
// are tried in a fixed order (date-time DATETIME, TIMESTAMP, DATE; text VARCHAR2(n),
// VARCHAR(n), CHAR(n)), so SQLite keeps the first and PostgreSQL falls through to the
// second. Inside a transaction a failing attempt is rolled back alone by the query
// layer, so the same chain runs on both databases.

// True when the table can be opened; otherwise false with "table message" in LastError
// (a missing table is not a failure of a check: it then creates the table).
bool TableExists(TVardelDatabase* connection, const QString& table);
// True when the table has a column of that name (compared without case). False for a
// missing column and, with "table.column message" in LastError, when the table cannot
// be opened.
bool ColumnExists(TVardelDatabase* connection, const QString& table, const QString& column);
// The names of the table's columns in their order; false with "table message" in
// LastError when the table cannot be opened.
bool TableColumns(TVardelDatabase* connection, const QString& table, QStringList& names);

// Creates the table with its key column: INTEGER when textLength <= 0, CHAR(textLength)
// otherwise.
bool CreateTable(TVardelDatabase* connection, const QString& table, const QString& keyColumn, int textLength);

// `columns` (and `included`, see CreateIndexStatement) is one column name or several
// joined by commas without blanks.
bool CreateIndex(TVardelDatabase* connection, const QString& table, const QString& indexName,
                 const QString& columns, bool unique, const QString& included = QString());
// Always true (a missing index is normal).
bool DropIndex(TVardelDatabase* connection, const QString& table, const QString& indexName);
// DropIndex, then CreateIndex; the result of CreateIndex.
bool RecreateIndex(TVardelDatabase* connection, const QString& table, const QString& indexName,
                   const QString& columns, bool unique, const QString& included = QString());

// Always true.
bool DropColumn(TVardelDatabase* connection, const QString& table, const QString& column);

bool AddIntegerColumn(TVardelDatabase* connection, const QString& table, const QString& column);
bool AddFloatColumn(TVardelDatabase* connection, const QString& table, const QString& column);
// True when one of the forms succeeded. A failed earlier form leaves its text in
// LastError even when a later form succeeds.
bool AddDateTimeColumn(TVardelDatabase* connection, const QString& table, const QString& column);
bool AddTextColumn(TVardelDatabase* connection, const QString& table, const QString& column, int length);
bool AddBlobColumn(TVardelDatabase* connection, const QString& table, const QString& column);

// Drops the table when TableExists finds it; always true.
bool DropTable(TVardelDatabase* connection, const QString& table);
