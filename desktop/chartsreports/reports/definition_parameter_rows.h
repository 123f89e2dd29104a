#pragma once

#include <QString>

class TADOQuery;
class TReportParameter;

// Inserts one parameter row of a chart or report definition ("chartparams" with
// "chartID", "reportparams" with "reportID") on the query: name and type, and the value
// and description only when not empty. PARID is left to the database.
void InsertDefinitionParameter(TADOQuery* query, const QString& table, const QString& idColumn, int id,
                               const TReportParameter& parameter, const QString& value);
