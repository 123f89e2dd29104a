#pragma once

#include <QString>
#include <QStringList>

// The data-definition statements of the schema blocks as each dialect takes them
// (kDialectSQLite, kDialectPostgreSQL, kDialectOracle, kDialectOther). The blocks send
// exactly these texts; they are kept apart so that the forms of a database that is not
// at hand (Oracle) can be checked as text.
//
// Names pass through SqlName (dialect.h): PostgreSQL's reserved words (OFFSET) are
// quoted in its folded lower case, every other name stays as given.

// "CREATE TABLE\n<table>\n(<key> INTEGER )" or "(<key> CHAR(<n>))" when textLength > 0.
QString CreateTableStatement(int dialect, const QString& table, const QString& keyColumn, int textLength);

// Whether CREATE INDEX asks for a clustered index: never, since neither SQLite nor
// PostgreSQL keeps one (the key indexes are plain everywhere).
bool IsClusteredIndex(int dialect, const QString& indexName);
// "CREATE [UNIQUE ]INDEX <name>\nON <table>\n( <columns>)"; on PostgreSQL followed by
// "\nINCLUDE ( <included>)" when `included` names columns the index carries beside its
// key, so reads of them need not visit the table (SQLite has no such form: ignored there).
QString CreateIndexStatement(int dialect, const QString& table, const QString& indexName,
                             const QString& columns, bool unique, const QString& included = QString());
// "DROP INDEX <name>": none of these databases names the table (index names are
// unique in the whole database).
QString DropIndexStatement(int dialect, const QString& table, const QString& indexName);

QString DropColumnStatement(int dialect, const QString& table, const QString& column);
QString DropTableStatement(int dialect, const QString& table);

// "ALTER TABLE <table>\nADD <column>\n<type>".
QString AddColumnStatement(int dialect, const QString& table, const QString& column, const QString& type);

QString IntegerColumnType(int dialect);
QString FloatColumnType(int dialect);
// BLOB on SQLite and Oracle, BYTEA on PostgreSQL, IMAGE on any other kind.
QString BlobColumnType(int dialect);
// The forms tried in order: DATETIME, TIMESTAMP, DATE.
QStringList DateTimeColumnTypes(int dialect);
// The forms tried in order: VARCHAR2(n), VARCHAR(n), CHAR(n).
QStringList TextColumnTypes(int dialect, int length);
