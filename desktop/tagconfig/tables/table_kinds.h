#pragma once

#include <QString>

// The two families of tables that the list dialogs and the editors keep: conversions
// (CONVERSIONTABLES with their points) and name tables (NAMETABLES with their items).
// Each item table keys its rows by the table's id column.
struct TTableKind {
    QString table;
    QString itemTable;
    QString idColumn;
    QString nameColumn;
    // Rows that name the table by id, which may then not be deleted; "%1" is the id.
    QString inUseQuery;
};

const TTableKind& ConversionTableKind();
const TTableKind& NameTableKind();

// Names of conversions and name tables hold at most 64 characters.
inline constexpr int kTableNameLength = 64;
