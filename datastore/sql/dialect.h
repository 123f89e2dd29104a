#pragma once

#include <QString>
#include <QVariant>

#include "datastore/common/date_time.h"

class QSqlError;

// The SQL dialect of a connection (TVardelDatabase::Dialect). SQLite takes the file
// database's place (1) and PostgreSQL the server database's (2); 3 is kept for the
// Oracle provider, which does not open here; 0 is any other provider.
inline constexpr int kDialectOther = 0;
inline constexpr int kDialectSQLite = 1;
inline constexpr int kDialectPostgreSQL = 2;
inline constexpr int kDialectOracle = 3;

// The dialect a connection string names: Provider=SQLite gives 1, Provider=PostgreSQL
// 2; otherwise the first match of JET.OLEDB (1), SQLNCLI or SQLOLEDB (2), ORAOLEDB
// (3); else 0.
int DialectOfConnectionString(const QString& connectionString);

// A column or table name as the dialect takes it in SQL text: names that PostgreSQL
// reserves (OFFSET, ...) are quoted, in its folded lower case; others stay as given.
QString SqlName(int dialect, const QString& name);
// The comma-separated list of names, each through SqlName.
QString SqlNames(int dialect, const QStringList& names);

// "column LIKE pattern" that ignores case (ILIKE on PostgreSQL; SQLite's LIKE already
// ignores the case of ASCII letters).
QString CaseInsensitiveLike(int dialect, const QString& column, const QString& pattern);

// Date-times in the database: PostgreSQL timestamp, SQLite the text
// "yyyy-MM-dd hh:mm:ss.zzz" (fixed width, so it compares and sorts as a date).
// Only a storable value has that text (see IsStorableDateTime); any other gives an empty
// text.
QString DateTimeToSqlText(TDateTime value);
// True for a date-time that the stored form holds and reads back: a finite day count
// from 1 January of year 1 to the last millisecond of year 9999.
bool IsStorableDateTime(TDateTime value);
// Throws EDatabaseError ("'<value>' is not a valid date and time") unless the value is
// storable.
void RequireStorableDateTime(TDateTime value);
// The value bound for a date-time parameter. Throws EDatabaseError for a value that is
// not storable: nothing is written that no reader could read back.
QVariant DateTimeToDatabase(int dialect, TDateTime value);
// Reads a date-time column (timestamp, date-time text, or a plain day count); false
// when the value is NULL or no date-time.
bool DateTimeFromDatabase(const QVariant& value, TDateTime& result);
// The date-time of a text in the stored form read from its UTF-8 bytes, as
// DateTimeFromDatabase reads it; false when the text is no date-time of that form (the
// caller then reads it as DateTimeFromDatabase does, which also takes day counts).
bool DateTimeFromStoredText(const char* text, qsizetype length, TDateTime& result);
// True for a text in the stored date-time form (so a text column read as a number
// can be told from a date-time).
bool LooksLikeDateTimeText(const QString& text);

// Kinds of failure the callers react to.
bool IsUniqueViolation(const QSqlError& error);
bool IsStatementTimeout(const QSqlError& error);
