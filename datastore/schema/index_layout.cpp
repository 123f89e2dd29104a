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
    bool (*index)(TVardelDatabase*, const QString&);
};

const TCompositeKey kCompositeKeys[] = {
    {"nametableitems", "NameTabItemKey1", IndexNameTableItemsTable},
    {"conversiontableitems", "CnvTabItemKey1", IndexConversionTableItemsTable},
    {"recentvalues", "RecentKey1", IndexRecentValuesTable},
    {"measurements", "MeaKey1", IndexMeasurementsTable},
    {"originalvalues", "OrgKey1", IndexOriginalValuesTable},
    {"tagcomments", "TagCommKey1", IndexTagCommentsTable},
    {"recentcomments", "RecentCommKey1", IndexRecentCommentsTable},
    {"comments", "CommKey1", IndexCommentsTable},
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
            if (IndexColumnCount(connection, QString::fromLatin1(key.firstIndex)) != 1) {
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
    // A file made before measurements had their covering key gets it; the rows stay
    // as they are.
    try {
        if (IndexColumnCount(connection, kMeasurementsCoveringKey) != 0) {
            return true;
        }
    } catch (const EDatabaseError& error) {
        connection->LastError = error.Message();
        return false;
    }
    return CreateIndex(connection, QStringLiteral("measurements"), kMeasurementsCoveringKey,
                       kMeasurementsCoveringColumns, false);
}
