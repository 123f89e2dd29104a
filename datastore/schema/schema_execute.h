#pragma once

#include <QString>

class TVardelDatabase;

// Runs one statement of the schema code in a query of its own (not read-only) with the
// command time-out in seconds, and frees the query on every path. False when it fails,
// with the database's message in `errorMessage` (when given); never throws.
bool ExecuteSchemaStatement(TVardelDatabase* connection, const QString& sql, int timeoutSeconds,
                            QString* errorMessage = nullptr);

// Command time-outs of the schema statements: index creation and removal and column
// removal may rebuild a large table.
inline constexpr int kSchemaStatementTimeout = 60;
inline constexpr int kSchemaRebuildTimeout = 900;
inline constexpr int kSchemaExistenceTimeout = 30;
