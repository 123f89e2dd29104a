/*
 * Fills each table named by DatabaseCheckChain with three rows of awkward values and turns tables
 * back into sorted text, so that two databases can be compared by plain equality. The fill reads a
 * table's columns from an empty result set, builds one parameterised INSERT and runs it once per
 * row, with values chosen by column type, row number and column index. The dump walks the same
 * chain and picks a text form by field type. The tables must exist before either starts.
 */
#include "tests/desktop/datatools/backup_table_rows.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>

#include "datastore/schema/database_check.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/datatools/backup/backup_run_types.h"

namespace qorv::testing {

namespace {

struct TFilledColumn {
    QString Name;
    TFieldType Type;
};

// The condition 1=0 matches no row, so the open query yields field names and types without reading
// data, even from an empty table.
QList<TFilledColumn> FilledColumnsOf(TVardelDatabase* db, const QString& table) {
    TADOQuery query(db);
    query.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(table));
    query.Open();
    QList<TFilledColumn> columns;
    for (int index = 0; index < query.FieldCount(); ++index) {
        columns.append({query.Fields(index)->FieldName(), query.Fields(index)->DataType()});
    }
    return columns;
}

// Booleans count as integers both when values are chosen and when they are dumped.
bool IsFilledIntegerType(TFieldType type) {
    return type == ftInteger || type == ftSmallint || type == ftLargeint || type == ftWord || type == ftBoolean;
}

QByteArray EveryByteValue() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

// The value of a column in row `row` (1: every value set, 2: empty texts and NULLs,
// 3: NULL texts, empty blobs).
QVariant FilledValueFor(const TFilledColumn& column, int row, int index) {
    if (IsFilledIntegerType(column.Type)) {
        // Row 2, column index 3 gives 203, so with up to 100 columns no two integer cells of a
        // table share a number and a swapped column shows in the dump.
        return row * 100 + index;
    }
    switch (column.Type) {
        case ftFloat:
        case ftCurrency:
            // One third has no exact binary form. Row 1, index 2 gives about 1.333333335333, where
            // the index moves only the ninth decimal.
            return row == 2 ? QVariant() : QVariant(1.0 / 3.0 + index * 1e-9 + row);
        case ftDate:
        case ftTime:
        case ftDateTime:
            // 2:30:00.123 on the day the clock skips from 2:00 to 3:00 in the test zone.
            return row == 2 ? QVariant() : QVariant(EncodeDate(2026, 3, 29) + EncodeTime(2, 30, index % 60, 123) + row);
        // QByteArray("") is empty but not null, which keeps row 3 distinct from the NULL of row 2.
        case ftBlob:
            return row == 1 ? QVariant(EveryByteValue()) : row == 3 ? QVariant(QByteArray("")) : QVariant();
        default:
            return row == 1 ? QVariant(QStringLiteral("  x%1 ").arg(index)) : row == 2 ? QVariant(QString(""))
                                                                                         : QVariant();
    }
}

}  // namespace

void FillEveryTable(TVardelDatabase* db) {
    for (const TTableCheck& check : DatabaseCheckChain()) {
        const QString table = QString::fromLatin1(check.Table);
        const QList<TFilledColumn> columns = FilledColumnsOf(db, table);
        QStringList names, markers;
        for (const TFilledColumn& column : columns) {
            names << SqlName(db->Dialect, column.Name);
            // The marker carries the plain column name, without SqlName, because the parameters
            // are set by that name below.
            markers << QLatin1Char(':') + column.Name;
        }
        TADOQuery insert(db);
        insert.SetSQL(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, names.join(QLatin1Char(',')), markers.join(QLatin1Char(','))));
        for (int row = 1; row <= 3; ++row) {
            for (int index = 0; index < columns.size(); ++index) {
                const TFilledColumn& column = columns[index];
                const QVariant value = FilledValueFor(column, row, index);
                // The empty blob of row 3 is not null and takes this path too; only a NULL blob
                // goes through SetQueryParam.
                if (column.Type == ftBlob && !value.isNull()) {
                    SetBlobParam(insert.Parameters, column.Name, value.toByteArray());
                } else {
                    SetQueryParam(insert.Parameters, column.Name, value,
                                  column.Type == ftDateTime || column.Type == ftDate, 0);
                }
            }
            try {
                insert.ExecSQL();
            } catch (const EDatabaseError& error) {
                // A refused row fails the test without stopping it, so the remaining rows and
                // tables are still filled.
                ADD_FAILURE() << qPrintable(table) << " row " << row << ": " << qPrintable(error.Message());
            }
        }
    }
}

QStringList DumpTable(TVardelDatabase* db, const QString& table) {
    TADOQuery query(db);
    query.SetSQL(QStringLiteral("SELECT * FROM ") + table);
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
        QStringList values;
        for (int index = 0; index < query.FieldCount(); ++index) {
            const TField& field = *query.Fields(index);
            QString text;
            // NULL is tested first and written without quotes, so it differs from an empty text,
            // from the text "NULL" and from an empty blob, which becomes a bare 0x.
            if (field.IsNull()) {
                text = QStringLiteral("NULL");
            } else if (IsFilledIntegerType(field.DataType())) {
                text = QString::number(field.AsLargeInt());
            } else if (field.DataType() == ftFloat || field.DataType() == ftCurrency) {
                // Seventeen significant digits tell any two different doubles apart, so a change
                // in the last bit shows.
                text = QString::number(field.AsFloat(), 'g', 17);
            } else if (field.DataType() == ftDateTime || field.DataType() == ftDate) {
                text = DateTimeToSqlText(field.AsDateTime());
            } else if (field.DataType() == ftBlob) {
                text = QStringLiteral("0x") + QString::fromLatin1(field.AsBytes().toHex());
            } else {
                text = QLatin1Char('"') + field.AsString() + QLatin1Char('"');
            }
            values << field.FieldName().toLower() + QLatin1Char('=') + text;
        }
        // Sorting the name=value pairs makes the dump independent of the column order in the
        // table.
        std::sort(values.begin(), values.end());
        rows << values.join(QLatin1Char(' '));
    }
    // The SELECT has no ORDER BY, so the row order is unspecified until sorted here. Duplicate
    // rows stay in the list and still count.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QMap<QString, QStringList> DumpEveryTable(TVardelDatabase* db) {
    QMap<QString, QStringList> dump;
    for (const TTableCheck& check : DatabaseCheckChain()) {
        const QString table = QString::fromLatin1(check.Table).toLower();
        dump.insert(table, DumpTable(db, table));
    }
    return dump;
}

std::unique_ptr<TVardelDatabase> OpenBackupFile(const QString& file) {
    auto connection = std::make_unique<TVardelDatabase>();
    connection->SetConnectionString(BackupFileConnectionString(file));
    connection->UserName.clear();
    connection->Password.clear();
    connection->ReadOnly = true;
    // EXPECT_TRUE records a failure but does not return, so the caller receives the connection
    // object even when opening failed.
    EXPECT_TRUE(connection->OpenDatabase()) << qPrintable(connection->LastError);
    return connection;
}

}  // namespace qorv::testing
