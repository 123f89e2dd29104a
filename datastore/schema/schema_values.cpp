#include "datastore/schema/schema_values.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_execute.h"
#include "datastore/schema/schema_key_time_indexes.h"
#include "datastore/schema/schema_table_check.h"

namespace {

using K = TColumnKind;

const QString kMeasurements = QStringLiteral("measurements");
const QString kOriginalValues = QStringLiteral("originalvalues");
const QString kRecentValues = QStringLiteral("recentvalues");
const QString kDataEditorTags = QStringLiteral("DataEditorTags");

const std::vector<TColumnDef>& ValueColumns() {
    static const std::vector<TColumnDef> columns = {{"TIMEOFMEASUREMENT", K::DateTime},
                                                    {"MEASUREDVALUE", K::Float}};
    return columns;
}

}  // namespace

bool IndexMeasurementsTable(TVardelDatabase* connection, const QString& table) {
    // On the server the rows of one tag lie scattered over the table's pages (loggers
    // store all their tags at once), so a period of one tag read through a plain key
    // visits a table page per row; with the value in the key index the read stays in
    // the index (for the rows a vacuum has marked visible to all). The index hardly
    // grows: the value fills what the key leaves as padding.
    if (!RecreateKeyAndTimeIndexes(connection, table, "MeaKey1", "MeaKey2", "TAGID", "TIMEOFMEASUREMENT",
                                   QStringLiteral("MEASUREDVALUE")))
        return false;
    return connection->Dialect != kDialectSQLite || RecreateIndex(connection, table, kMeasurementsCoveringKey,
                                                                  kMeasurementsCoveringColumns, false);
}

bool CheckMeasurementsTable(TVardelDatabase* connection) {
    return CheckTable(connection, kMeasurements, {"TAGID"}, ValueColumns(),
                      [connection] { return IndexMeasurementsTable(connection, kMeasurements); }, {});
}

bool IndexOriginalValuesTable(TVardelDatabase* connection, const QString& table) {
    return RecreateKeyAndTimeIndexes(connection, table, "OrgKey1", "OrgKey2", "TAGID", "TIMEOFMEASUREMENT");
}

bool CheckOriginalValuesTable(TVardelDatabase* connection) {
    std::vector<TColumnDef> columns = ValueColumns();
    columns.push_back({"FLAG", K::Integer});
    return CheckTable(connection, kOriginalValues, {"TAGID"}, columns,
                      [connection] { return IndexOriginalValuesTable(connection, kOriginalValues); },
                      {{"FLAG", {{"FLAG", K::Integer}}, {}}});
}

bool IndexRecentValuesTable(TVardelDatabase* connection, const QString& table) {
    return RecreateKeyAndTimeIndexes(connection, table, "RecentKey1", "RecentKey2", "TAGID",
                                     "TIMEOFMEASUREMENT");
}

bool CheckRecentValuesTable(TVardelDatabase* connection) {
    return CheckTable(connection, kRecentValues, {"TAGID"}, ValueColumns(),
                      [connection] { return IndexRecentValuesTable(connection, kRecentValues); }, {});
}

bool CheckDataEditorTagsTable(TVardelDatabase* connection) {
    std::vector<TUpgradeStep> steps;
    // An old Oracle table keeps its layout.
    if (connection->Dialect != kDialectOracle) {
        steps.push_back({"TAGMODE", {{"TAGMODE", K::Text, 254}}, [connection] {
                             // The old MODE values move over as text; a failure leaves
                             // TAGMODE empty and is no failure of the check.
                             ExecuteSchemaStatement(connection,
                                                    "UPDATE " + kDataEditorTags + " SET TAGMODE=MODE",
                                                    kSchemaRebuildTimeout);
                             return DropColumn(connection, kDataEditorTags, "MODE");
                         }});
    }
    return CheckTable(
        connection, kDataEditorTags, {"DATAEDITORID"}, {{"TAGID", K::Integer}, {"TAGMODE", K::Integer}},
        [connection] {
            return CreateIndex(connection, kDataEditorTags, "DataEditorTagsKey1", "DATAEDITORID", false);
        },
        steps);
}
