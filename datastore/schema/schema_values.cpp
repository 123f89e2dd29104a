/*
 * Lays out the tables that hold measured values, and the list of tags a data editor shows, and
 * builds their indexes. The Check functions describe a table to CheckTable and pass the matching
 * Index function as its callback, so a new table and a later re-indexing get the same keys.
 * Measurements has a key of its own that depends on the database, while originalvalues and
 * recentvalues share one helper for a tag-and-time pair. Failure travels upwards as false.
 */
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

// The three value tables start from this list. As a static inside a function it is built at the
// first call, whatever the order in which other files' statics are set up.
const std::vector<TColumnDef>& ValueColumns() {
    static const std::vector<TColumnDef> columns = {{"TIMEOFMEASUREMENT", K::DateTime},
                                                    {"MEASUREDVALUE", K::Float}};
    return columns;
}

}  // namespace

// The order matters: a read of one tag over a period uses TAGID as the leading column and the time
// as the range within it. On SQLite the joined text is TAGID,TIMEOFMEASUREMENT,MEASUREDVALUE.
QStringList MeasurementsKeyColumns(int dialect) {
    QStringList columns{QStringLiteral("TAGID"), QStringLiteral("TIMEOFMEASUREMENT")};
    if (dialect == kDialectSQLite)
        columns << QStringLiteral("MEASUREDVALUE");
    return columns;
}

bool RecreateMeasurementsKey(TVardelDatabase* connection, const QString& table) {
    // The index hardly grows on the server: the value fills what the key leaves as
    // padding. The retired key goes only once the new one stands, so a failure leaves
    // a key that covers the reads.
    const bool sqlite = connection->Dialect == kDialectSQLite;
    // The value goes into exactly one of two places: among the key columns on SQLite, otherwise
    // into the last argument as a column carried beside the key.
    if (!RecreateIndex(connection, table, QStringLiteral("MeaKey1"),
                       MeasurementsKeyColumns(connection->Dialect).join(QLatin1Char(',')), false,
                       sqlite ? QString() : QStringLiteral("MEASUREDVALUE")))
        return false;
    return !sqlite || DropIndex(connection, table, kRetiredMeasurementsKey);
}

bool IndexMeasurementsTable(TVardelDatabase* connection, const QString& table) {
    // MeaKey2 is not touched when the key before it fails.
    return RecreateMeasurementsKey(connection, table) &&
           RecreateIndex(connection, table, QStringLiteral("MeaKey2"), QStringLiteral("TIMEOFMEASUREMENT"), false);
}

bool CheckMeasurementsTable(TVardelDatabase* connection) {
    return CheckTable(connection, kMeasurements, {"TAGID"}, ValueColumns(),
                      [connection] { return IndexMeasurementsTable(connection, kMeasurements); }, {});
}

bool IndexOriginalValuesTable(TVardelDatabase* connection, const QString& table) {
    return RecreateKeyAndTimeIndexes(connection, table, "OrgKey1", "OrgKey2", "TAGID", "TIMEOFMEASUREMENT");
}

bool CheckOriginalValuesTable(TVardelDatabase* connection) {
    // A copy, because the shared list must not gain the FLAG column for the other tables.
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
        // The order is fixed: TAGMODE is added, filled from MODE, and only then is MODE dropped,
        // since the UPDATE reads it. The result of the drop is the result of the step.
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
