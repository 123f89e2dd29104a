#pragma once

#include <QString>

class TVardelDatabase;

// Columns that a feature adds to its table when it is first used, not the table checks:
// a database where the feature was never used lacks them. Kept here so that every
// program adds them alike (the data import wizard, the table copy).

// True when the schema adds this column to this table on demand (names compared without
// case).
bool IsAddedOnDemandColumn(const QString& table, const QString& column);
// Adds such a column by its own kind. False when the schema does not know the column,
// or with the failure in LastError when adding it fails.
bool AddOnDemandColumn(TVardelDatabase* connection, const QString& table, const QString& column);
