#pragma once

#include <QString>
#include <vector>

class TVardelDatabase;

// One index function of the re-index with the table name it is called with.
struct TTableIndex {
    const char* Table;
    bool (*Index)(TVardelDatabase* connection, const QString& table);
};

// The item, value, comment and log tables: large, re-indexed one statement at a time
// outside any transaction.
const std::vector<TTableIndex>& DataTableIndexes();
// The configuration tables: re-indexed together in one transaction.
const std::vector<TTableIndex>& ConfigurationTableIndexes();

// Re-creates the indexes of the schema. Unless `configurationOnly`, the data tables
// first, stopping at the first failure; then, when they all succeeded, the configuration
// tables in one transaction that is committed only when every index was made and rolled
// back otherwise. False with the reason in the connection's LastError.
bool ReindexDatabase(TVardelDatabase* connection, bool configurationOnly);
