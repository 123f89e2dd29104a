/*
 * Looks up a table and column pair in one fixed list and adds the column with the definition found
 * there. The test and the adding share the same search, so a column is added only when the test
 * would also answer true.
 */
#include "datastore/schema/schema_added_columns.h"

#include <vector>

#include "datastore/schema/schema_table_check.h"

namespace {

struct TAddedColumn {
    QString Table;
    TColumnDef Column;
};

const std::vector<TAddedColumn>& AddedOnDemandColumns() {
    // The import settings a location keeps (data import wizard).
    static const std::vector<TAddedColumn> columns{
        {QStringLiteral("LOCATIONS"), BlobColumn(QStringLiteral("IMPORTPROPERTIES"))},
    };
    return columns;
}

const TAddedColumn* FindAddedColumn(const QString& table, const QString& column) {
    for (const TAddedColumn& added : AddedOnDemandColumns()) {
        if (added.Table.compare(table, Qt::CaseInsensitive) == 0 &&
            added.Column.Name.compare(column, Qt::CaseInsensitive) == 0)
            return &added;
    }
    return nullptr;
}

}  // namespace

bool IsAddedOnDemandColumn(const QString& table, const QString& column) {
    return FindAddedColumn(table, column) != nullptr;
}

bool AddOnDemandColumn(TVardelDatabase* connection, const QString& table, const QString& column) {
    const TAddedColumn* added = FindAddedColumn(table, column);
    // An unknown pair returns false before any statement runs. The column's name and kind come
    // from the list, not from the caller's spelling.
    return added && AddColumn(connection, table, added->Column);
}
