#pragma once

// Column layouts in the notation of ColumnLayout ("NAME:KIND ..."), for building the
// older tables that the upgrade chains start from.

#include <QString>
#include <QStringList>

#include "datastore/sql/connection.h"

namespace qorv::testing {

using TTableCheckFunction = bool (*)(TVardelDatabase*);

// What a table check makes of a new table: its columns in order and its indexes
// (IndexLayout), on PostgreSQL `otherIndexes` where the file database's layout differs.
struct TTableLayoutCase {
    const char* table;
    TTableCheckFunction check;
    const char* columns;
    const char* indexes;
    const char* otherIndexes = nullptr;
};

// An old table and what its check must make of it.
struct TUpgradeCase {
    const char* table;
    TTableCheckFunction check;
    QString oldLayout;
    QString upgradedLayout;
    QString indexes;  // the indexes the upgrade made
};

// Replaces the table by one of the old layout, runs its check and compares the result.
void ExpectUpgrade(TVardelDatabase* db, const TUpgradeCase& upgrade);

// The layout without the named columns.
QString LayoutWithout(const QString& layout, const QStringList& names);
// The layout with the named columns moved to its end in the given order, as an upgrade
// chain appends them.
QString LayoutAppended(const QString& layout, const QStringList& names);
// Creates a table of the layout with the schema blocks (the first column is the key).
void CreateTableOfLayout(TVardelDatabase* db, const QString& table, const QString& layout);
// Runs one statement (data definition included) through the connection; fails the
// test when it fails.
void RunStatement(TVardelDatabase* db, const QString& sql);

}  // namespace qorv::testing
