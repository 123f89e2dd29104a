#pragma once

#include <QString>

class TVardelDatabase;

// The named query parameters of a chart or report definition (tables chartparams and
// reportparams): the same columns under the definition's key column, with one index
// on that column made at creation. No upgrade steps.
bool CheckDefinitionParamsTable(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
                                const QString& indexName);
