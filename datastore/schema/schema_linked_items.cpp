/*
 * Supplies column lists and upgrade steps that several table checks share. The step builders run
 * no SQL themselves: they return a step whose follow-up holds the statement until the column has
 * been added.
 */
#include "datastore/schema/schema_linked_items.h"

#include "datastore/schema/schema_blocks.h"

const std::vector<TColumnDef>& MapPlacementColumns() {
    using K = TColumnKind;
    static const std::vector<TColumnDef> columns = {
        {"MAPX", K::Float},   {"MAPY", K::Float},    {"JPGX", K::Integer},
        {"JPGY", K::Integer}, {"WIDTH", K::Integer}, {"HEIGHT", K::Integer},
    };
    return columns;
}

std::vector<TColumnDef> JoinColumns(std::initializer_list<std::vector<TColumnDef>> lists) {
    std::vector<TColumnDef> joined;
    for (const std::vector<TColumnDef>& list : lists)
        joined.insert(joined.end(), list.begin(), list.end());
    return joined;
}

TUpgradeStep LinkIdUpgradeStep(TVardelDatabase* connection, const QString& table, const QString& idColumn,
                               const QString& indexName) {
    // Captures by value, since the caller's strings may be gone when the follow-up runs; the
    // connection is a bare pointer and must outlive the step.
    return {"LINKID", {{"LINKID", TColumnKind::Integer}}, [=] {
                TryExecute(connection, "UPDATE " + table + " SET LINKID=" + idColumn);
                return RecreateIndex(connection, table, indexName, "LINKID", false);
            }};
}

TUpgradeStep DisplayRightUpgradeStep(TVardelDatabase* connection, const QString& table) {
    // 15 is 1+2+4+8, the four lowest bits. The follow-up reports success even if the update fails.
    return {"DISPLAYRIGHT", {{"DISPLAYRIGHT", TColumnKind::Integer}}, [=] {
                TryExecute(connection, "UPDATE " + table + " SET DISPLAYRIGHT=15");
                return true;
            }};
}
