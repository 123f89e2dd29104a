/*
 * Settles which source columns each table copy may write before a row is moved. The column lists
 * of both sides are compared, and the source's data is looked at just for columns the destination
 * lacks, through the same select the copy will run. Refused columns are collected over the whole
 * table list and thrown together, so one failed start shows the user the complete list.
 */
#include "desktop/datatools/backup/copy_columns.h"

#include <QRegularExpression>

#include "datastore/schema/schema_added_columns.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"

namespace {

// Column names stand in statements: only plain names pass.
bool IsPlainColumnName(const QString& name) {
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plainName.match(name).hasMatch();
}

// True when some row the copy reads holds a value in the column.
bool ColumnHoldsData(TVardelDatabase* source, const QString& select, const QString& column) {
    TADOQuery* query = NewQuery(source, true);
    bool holds = true;
    try {
        // LIMIT 1 lets the database stop at the first non-null value instead of reading the whole
        // table.
        query->SetSQL(QStringLiteral("SELECT 1 FROM (%1) copied WHERE copied.%2 IS NOT NULL LIMIT 1")
                          .arg(select, SqlName(source->Dialect, column)));
        query->Open();
        holds = !query->Eof();
    } catch (const EDatabaseError&) {
        FreeQuery(source, query);
        throw;
    }
    FreeQuery(source, query);
    return holds;
}

}  // namespace

TCopyColumnPlan PlanCopyColumns(TVardelDatabase* source, TVardelDatabase* destination, const QStringList& tables,
                                const std::function<QString(const QString& table)>& sourceSelect) {
    TCopyColumnPlan plan;
    QStringList refused;
    for (const QString& table : tables) {
        QStringList sourceColumns;
        QStringList destinationColumns;
        if (!TableColumns(source, table, sourceColumns) || !TableColumns(destination, table, destinationColumns))
            continue;
        QStringList copied;
        for (const QString& column : sourceColumns) {
            if (destinationColumns.contains(column, Qt::CaseInsensitive)) {
                // The source's spelling is kept, even where the destination writes the name in
                // another case.
                copied << column;
                continue;
            }
            // A name that cannot stand in a statement cannot be looked at either.
            if (IsPlainColumnName(column) && !ColumnHoldsData(source, sourceSelect(table), column))
                continue;  // nothing to lose
            // What arrives here holds data or has a name that could not be put in the probe. A
            // name such as "my col" is refused even when its rows are all NULL.
            if (IsPlainColumnName(column) && IsAddedOnDemandColumn(table, column)) {
                if (!AddOnDemandColumn(destination, table, column))
                    throw EDatabaseError(destination->LastError);
                copied << column;
            } else {
                refused << table.toLower() + QLatin1Char('.') + column;
            }
        }
        // The key is lower-cased because TTableCopyRun::StartTable looks the table up that way.
        plan.insert(table.toLower(), copied);
    }
    if (!refused.isEmpty()) {
        throw EDatabaseError(QStringLiteral("The destination has no column for data of the source: %1")
                                 .arg(refused.join(QStringLiteral(", "))));
    }
    return plan;
}
