/*
 * Builds the text of the schema statements and the column type names; nothing here runs SQL or
 * touches a connection. Table and column names go through SqlName or SqlNames, while index names
 * are inserted exactly as passed. The dialect decides only the quoting done there, the INCLUDE
 * clause and the blob type; elsewhere the parameter is accepted and ignored, so that callers can
 * pass it uniformly.
 */
#include "datastore/schema/schema_statements.h"

#include "datastore/sql/dialect.h"

namespace {

QString ColumnList(int dialect, const QString& columns) {
    // The split does not trim, so lists must be written without blanks: "COL1, COL2" would hand
    // over a second name that starts with a space.
    return SqlNames(dialect, columns.split(QLatin1Char(',')));
}

}  // namespace

QString CreateTableStatement(int dialect, const QString& table, const QString& keyColumn, int textLength) {
    const QString key = SqlName(dialect, keyColumn);
    // Zero and negative lengths both select the integer key; a length of 20 gives "(<key>
    // CHAR(20))".
    const QString column = textLength <= 0 ? QStringLiteral("(%1 INTEGER )").arg(key)
                                           : QStringLiteral("(%1 CHAR(%2))").arg(key).arg(textLength);
    return QStringList{QStringLiteral("CREATE TABLE"), SqlName(dialect, table), column}.join(
        QLatin1Char('\n'));
}

bool IsClusteredIndex(int dialect, const QString& indexName) {
    (void)dialect;
    (void)indexName;
    return false;
}

QString CreateIndexStatement(int dialect, const QString& table, const QString& indexName,
                             const QString& columns, bool unique, const QString& included) {
    QStringList head{QStringLiteral("CREATE")};
    if (unique)
        head << QStringLiteral("UNIQUE");
    if (IsClusteredIndex(dialect, indexName))
        head << QStringLiteral("CLUSTERED");
    head << QStringLiteral("INDEX") << indexName;
    QStringList lines{head.join(QLatin1Char(' ')), QStringLiteral("ON ") + SqlName(dialect, table),
                      QStringLiteral("( ") + ColumnList(dialect, columns) + QStringLiteral(")")};
    // Other dialects drop the included columns without an error, so the index has the same key
    // everywhere and only PostgreSQL carries the extra columns.
    if (dialect == kDialectPostgreSQL && !included.isEmpty())
        lines << QStringLiteral("INCLUDE ( ") + ColumnList(dialect, included) + QStringLiteral(")");
    return lines.join(QLatin1Char('\n'));
}

QString DropIndexStatement(int dialect, const QString& table, const QString& indexName) {
    (void)dialect;
    (void)table;
    return QStringLiteral("DROP INDEX ") + indexName;
}

QString DropColumnStatement(int dialect, const QString& table, const QString& column) {
    return QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
        .arg(SqlName(dialect, table), SqlName(dialect, column));
}

QString DropTableStatement(int dialect, const QString& table) {
    return QStringLiteral("DROP TABLE ") + SqlName(dialect, table);
}

QString AddColumnStatement(int dialect, const QString& table, const QString& column, const QString& type) {
    return QStringList{QStringLiteral("ALTER TABLE ") + SqlName(dialect, table),
                       QStringLiteral("ADD ") + SqlName(dialect, column), type}
        .join(QLatin1Char('\n'));
}

QString IntegerColumnType(int dialect) {
    (void)dialect;
    return QStringLiteral("INTEGER");
}

QString FloatColumnType(int dialect) {
    (void)dialect;
    return QStringLiteral("FLOAT");
}

QString BlobColumnType(int dialect) {
    switch (dialect) {
        case kDialectSQLite:
        case kDialectOracle:
            return QStringLiteral("BLOB");
        case kDialectPostgreSQL:
            return QStringLiteral("BYTEA");
        // Takes kDialectOther and also any value that is no known dialect.
        default:
            return QStringLiteral("IMAGE");
    }
}

QStringList DateTimeColumnTypes(int dialect) {
    (void)dialect;
    // SQLite accepts any type name and so takes the first form, while PostgreSQL has no DATETIME
    // type and needs the second.
    return {QStringLiteral("DATETIME"), QStringLiteral("TIMESTAMP"), QStringLiteral("DATE")};
}

QStringList TextColumnTypes(int dialect, int length) {
    (void)dialect;
    return {QStringLiteral("VARCHAR2(%1)").arg(length), QStringLiteral("VARCHAR(%1)").arg(length),
            QStringLiteral("CHAR(%1)").arg(length)};
}
