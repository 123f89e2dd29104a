#include "datastore/schema/index_layout.h"

#include <QString>

#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_comments.h"
#include "datastore/schema/schema_conversion_tables.h"
#include "datastore/schema/schema_name_tables.h"
#include "datastore/schema/schema_values.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"

namespace {

struct TCompositeKey {
    const char* table;
    const char* firstIndex;
    int columns;  // of the first index in the current layout
    bool (*index)(TVardelDatabase*, const QString&);
};

const TCompositeKey kCompositeKeys[] = {
    {"nametableitems", "NameTabItemKey1", 2, IndexNameTableItemsTable},
    {"conversiontableitems", "CnvTabItemKey1", 2, IndexConversionTableItemsTable},
    {"recentvalues", "RecentKey1", 2, IndexRecentValuesTable},
    {"measurements", "MeaKey1", static_cast<int>(MeasurementsKeyColumns(kDialectSQLite).size()),
     RecreateMeasurementsKey},
    {"originalvalues", "OrgKey1", 2, IndexOriginalValuesTable},
    {"tagcomments", "TagCommKey1", 2, IndexTagCommentsTable},
    {"recentcomments", "RecentCommKey1", 2, IndexRecentCommentsTable},
    {"comments", "CommKey1", 2, IndexCommentsTable},
};

// Columns of an SQLite index; 0 when it does not exist.
int IndexColumnCount(TVardelDatabase* connection, const QString& index) {
    TADOQuery query(connection);
    query.ReadOnlyForwardOnly = true;
    query.ParamCheck = false;
    query.SetSQL(QStringLiteral("SELECT COUNT(*) FROM pragma_index_info('%1')").arg(index));
    query.Open();
    return query.Eof() ? 0 : query.Fields(0)->AsInteger();
}

}  // namespace

bool ConvertSingleColumnIndexes(TVardelDatabase* connection) {
    if (connection->Dialect != kDialectSQLite) {
        return true;
    }
    for (const TCompositeKey& key : kCompositeKeys) {
        try {
            // A missing index is the re-index's to make, not a conversion.
            const int columns = IndexColumnCount(connection, QString::fromLatin1(key.firstIndex));
            if (columns == 0 || columns >= key.columns) {
                continue;
            }
        } catch (const EDatabaseError& error) {
            connection->LastError = error.Message();
            return false;
        }
        if (!key.index(connection, QString::fromLatin1(key.table))) {
            return false;
        }
    }
    // A file whose MeaKey1 holds the value may still have the older covering key (a
    // conversion cut short, or a check by an older program); it only slows the store.
    // While MeaKey1 is missing (its re-creation failed) it is the only key on tag and
    // time, and stays until the re-index makes MeaKey1 again.
    try {
        if (IndexColumnCount(connection, kRetiredMeasurementsKey) == 0 ||
            IndexColumnCount(connection, QStringLiteral("MeaKey1")) <
                static_cast<int>(MeasurementsKeyColumns(kDialectSQLite).size())) {
            return true;
        }
    } catch (const EDatabaseError& error) {
        connection->LastError = error.Message();
        return false;
    }
    return DropIndex(connection, QStringLiteral("measurements"), kRetiredMeasurementsKey);
}
