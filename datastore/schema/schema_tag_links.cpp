/*
 * Declares three tables that link one tag to another and hands each to CheckTable through the
 * shared CheckLinkTable. A missing table is created with its columns and both indexes in one
 * transaction; an existing one gets at most the ORDERNR step. Each table has an index on either
 * side of the link, so rows can be found from both tags.
 */
#include "datastore/schema/schema_tag_links.h"

#include "datastore/schema/schema_table_check.h"

namespace {

// A link table gets its two indexes (neither unique) when it is created: Key2 only
// after Key1 succeeded.
bool CheckLinkTable(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
                    const std::vector<TColumnDef>& columns, const std::vector<TIndexDef>& indexes,
                    const std::vector<TUpgradeStep>& steps) {
    // The key is given without a length, which leaves TextLength at 0 and makes it an INTEGER
    // column. The indexes are passed as the finishing function, so they are made only for a new
    // table, after its columns exist.
    return CheckTable(
        connection, table, {keyColumn}, columns, [=] { return CreateIndexes(connection, table, indexes); },
        steps);
}

std::vector<TUpgradeStep> OrderNumberStep() {
    // The marker is the column the step adds, so it applies once. The empty follow-up is skipped
    // by RunUpgradeSteps.
    return {{QStringLiteral("ORDERNR"), {IntegerColumn(QStringLiteral("ORDERNR"))}, {}}};
}

}  // namespace

bool CheckSetpointTagsTable(TVardelDatabase* connection) {
    return CheckLinkTable(
        connection, QStringLiteral("SetpointTags"), QStringLiteral("TAGID"),
        {IntegerColumn(QStringLiteral("SETPOINTTAGID")), IntegerColumn(QStringLiteral("ORDERNR")),
         IntegerColumn(QStringLiteral("SETPOINTTYPE"))},
        {{QStringLiteral("SetpointTagKey1"), QStringLiteral("TAGID")},
         {QStringLiteral("SetpointTagKey2"), QStringLiteral("SETPOINTTAGID")}},
        OrderNumberStep());
}

bool CheckInputTagsTable(TVardelDatabase* connection) {
    return CheckLinkTable(
        connection, QStringLiteral("InputTags"), QStringLiteral("TAGID"),
        {IntegerColumn(QStringLiteral("INPUTTAGID")), IntegerColumn(QStringLiteral("ORDERNR"))},
        {{QStringLiteral("InputTagKey1"), QStringLiteral("TAGID")},
         {QStringLiteral("InputTagKey2"), QStringLiteral("INPUTTAGID")}},
        OrderNumberStep());
}

bool CheckDensityTagsTable(TVardelDatabase* connection) {
    // With no steps, an existing DensityTags table is left as it is.
    return CheckLinkTable(connection, QStringLiteral("DensityTags"), QStringLiteral("PRODUCTTAGID"),
                          {IntegerColumn(QStringLiteral("DENSITYTAGID"))},
                          {{QStringLiteral("DensityTagKey1"), QStringLiteral("PRODUCTTAGID")},
                           {QStringLiteral("DensityTagKey2"), QStringLiteral("DENSITYTAGID")}},
                          {});
}
