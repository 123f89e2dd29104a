#include "tests/datastore/schema_inspection.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "datastore/sql/dialect.h"

namespace qorv::testing {

namespace {

bool IsPostgreSQL(TVardelDatabase* db) {
    return db->Dialect == kDialectPostgreSQL;
}

// The values bind by position to the question marks in the text. A failure is recorded with
// EXPECT_TRUE, which does not end the test: the caller gets a query without rows and goes on with
// an empty layout.
QSqlQuery Run(TVardelDatabase* db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db->Database());
    bool ok;
    if (values.isEmpty()) {
        // PostgreSQL prepares no data-definition statement.
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        // When prepare failed, exec is skipped, so lastError still describes the failed prepare.
        ok = ok && query.exec();
    }
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return query;
}

QString KindOfSqliteType(const QString& declared) {
    // Blanks inside the declaration go too, so "varchar2 (32)" is matched as VARCHAR2(32).
    const QString type = declared.simplified().remove(QLatin1Char(' ')).toUpper();
    // VARCHAR2(64) gives T64 and CHAR(254) gives C254. The anchors make the whole declaration
    // match, so a type with anything after the length is not shortened to a kind.
    static const QRegularExpression sized(QStringLiteral("^(VARCHAR2|VARCHAR|CHAR)\\((\\d+)\\)$"));
    const QRegularExpressionMatch match = sized.match(type);
    if (match.hasMatch())
        return (match.captured(1) == QLatin1String("CHAR") ? QStringLiteral("C") : QStringLiteral("T")) +
               match.captured(2);
    static const QMap<QString, QString> kinds{{QStringLiteral("INTEGER"), QStringLiteral("I")},
                                              {QStringLiteral("FLOAT"), QStringLiteral("F")},
                                              {QStringLiteral("DATETIME"), QStringLiteral("D")},
                                              {QStringLiteral("BLOB"), QStringLiteral("B")}};
    // An unknown type comes back as it was declared, not in the upper-cased form used for the
    // lookup.
    return kinds.value(type, declared);
}

// PostgreSQL reports the length apart from the type: "character varying" with 64 gives T64.
// Without a declared limit the length is null and the kind is a bare T.
QString KindOfPostgresType(const QString& type, const QVariant& length) {
    if (type == QLatin1String("character varying"))
        return QStringLiteral("T") + length.toString();
    if (type == QLatin1String("character"))
        return QStringLiteral("C") + length.toString();
    static const QMap<QString, QString> kinds{
        {QStringLiteral("integer"), QStringLiteral("I")},
        {QStringLiteral("double precision"), QStringLiteral("F")},
        {QStringLiteral("timestamp without time zone"), QStringLiteral("D")},
        {QStringLiteral("bytea"), QStringLiteral("B")}};
    return kinds.value(type, type);
}

// name -> (declared type, length)
QList<std::tuple<QString, QString, QVariant>> Columns(TVardelDatabase* db, const QString& table) {
    QList<std::tuple<QString, QString, QVariant>> columns;
    if (IsPostgreSQL(db)) {
        // PostgreSQL folds unquoted names to lower case, so DigitalAssets is found only as
        // digitalassets. The schema condition keeps out tables of the same name elsewhere, and
        // ordinal_position gives the order of the columns in the table.
        QSqlQuery query =
            Run(db,
                QStringLiteral("SELECT column_name, data_type, character_maximum_length "
                               "FROM information_schema.columns WHERE table_schema=current_schema() "
                               "AND table_name=? ORDER BY ordinal_position"),
                {table.toLower()});
        while (query.next())
            columns.append({query.value(0).toString(), query.value(1).toString(), query.value(2)});
    } else {
        // The rows of table_info hold the name in field 1 and the declared type, with its length,
        // in field 2; hence the length stays empty here. A table that does not exist gives no rows
        // and no error.
        QSqlQuery query = Run(db, QStringLiteral("PRAGMA table_info('%1')").arg(table));
        while (query.next())
            columns.append({query.value(1).toString(), query.value(2).toString(), QVariant()});
    }
    return columns;
}

}  // namespace

QString ColumnLayout(TVardelDatabase* db, const QString& table) {
    QStringList parts;
    for (const auto& [name, type, length] : Columns(db, table)) {
        // SQLite returns names as the CREATE statement spelled them and PostgreSQL in lower case;
        // upper-casing lets one expected text serve both.
        parts << name.toUpper() + QLatin1Char(':') +
                     (IsPostgreSQL(db) ? KindOfPostgresType(type, length) : KindOfSqliteType(type));
    }
    return parts.join(QLatin1Char(' '));
}

QString DeclaredColumnType(TVardelDatabase* db, const QString& table, const QString& column) {
    // The comparison ignores case for the same difference in spelling. On PostgreSQL the type
    // comes without its length, and a column that is not found gives a null string.
    for (const auto& [name, type, length] : Columns(db, table)) {
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return type;
    }
    return QString();
}

QString IndexLayout(TVardelDatabase* db, const QString& table) {
    // The map sorts by its key, so the result does not depend on the order in which the catalogue
    // lists the indexes.
    QMap<QString, QString> indexes;  // lower-cased name -> text
    if (IsPostgreSQL(db)) {
        // indkey holds column numbers in index order; WITH ORDINALITY keeps that position so that
        // the names can be joined in the same order. The limit indnkeyatts leaves out columns that
        // are only stored through INCLUDE: an index on (a, b) INCLUDE (c) is shown as A,B. A key
        // that is an expression has column number 0, finds no attribute and is left out as well.
        QSqlQuery query = Run(db,
                              QStringLiteral("SELECT i.relname, ix.indisunique, "
                                             "array_to_string(array(SELECT a.attname FROM unnest(ix.indkey) "
                                             "WITH ORDINALITY k(attnum, ord) JOIN pg_attribute a ON "
                                             "a.attrelid=t.oid AND a.attnum=k.attnum WHERE k.ord <= ix.indnkeyatts "
                                             "ORDER BY k.ord), ',') "
                                             "FROM pg_class t JOIN pg_index ix ON t.oid=ix.indrelid "
                                             "JOIN pg_class i ON i.oid=ix.indexrelid "
                                             "JOIN pg_namespace n ON n.oid=t.relnamespace "
                                             "WHERE t.relname=? AND n.nspname=current_schema()"),
                              {table.toLower()});
        while (query.next()) {
            const QString name = query.value(0).toString().toLower();
            indexes.insert(name, name + QLatin1Char('(') + query.value(2).toString().toUpper() +
                                     QLatin1Char(')') +
                                     (query.value(1).toBool() ? QStringLiteral("U") : QString()));
        }
    } else {
        QSqlQuery list = Run(db, QStringLiteral("PRAGMA index_list('%1')").arg(table));
        QList<QPair<QString, bool>> names;
        while (list.next())
            names.append({list.value(1).toString(), list.value(2).toInt() != 0});
        for (const auto& [indexName, unique] : names) {
            // index_info returns one row per key column in index order, with the column's name in
            // field 2.
            QSqlQuery info = Run(db, QStringLiteral("PRAGMA index_info('%1')").arg(indexName));
            QStringList columns;
            while (info.next())
                columns << info.value(2).toString().toUpper();
            const QString name = indexName.toLower();
            indexes.insert(name, name + QLatin1Char('(') + columns.join(QLatin1Char(',')) + QLatin1Char(')') +
                                     (unique ? QStringLiteral("U") : QString()));
        }
    }
    return QStringList(indexes.values()).join(QLatin1Char(' '));
}

void ExecuteSql(TVardelDatabase* db, const QString& sql) {
    // No values are passed, so Run takes its direct path and the statement may be a data
    // definition on PostgreSQL too.
    Run(db, sql);
}

}  // namespace qorv::testing
