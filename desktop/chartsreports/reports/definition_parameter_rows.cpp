/*
 * Builds and runs the INSERT for one parameter of a chart or report definition, leaving out the
 * columns that have nothing to store.
 */
#include "desktop/chartsreports/reports/definition_parameter_rows.h"

#include "datastore/common/report_parameter.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

void InsertDefinitionParameter(TADOQuery* query, const QString& table, const QString& idColumn, int id,
                               const TReportParameter& parameter, const QString& value) {
    const bool valued = !value.isEmpty();
    const bool described = !parameter.Description.isEmpty();
    // With table "chartparams", column "chartID", id 7, a value and no description the text ends
    // in "(chartID, parName, parType,parvalue) VALUES(7,:parName,:parType,:parvalue)".
    query->SetSQL(QStringLiteral("INSERT INTO %1 (%2, parName, parType%3%4) VALUES(%5,:parName,:parType%6%7)")
                      .arg(table, idColumn, valued ? QStringLiteral(",parvalue") : QString(),
                           described ? QStringLiteral(",pardescription") : QString())
                      .arg(id)
                      .arg(valued ? QStringLiteral(",:parvalue") : QString(),
                           described ? QStringLiteral(",:pardescription") : QString()));
    TParameters& p = query->Parameters;
    SetQueryParam(p, QStringLiteral("parName"), parameter.Name, false, 0);
    SetQueryParam(p, QStringLiteral("parType"), parameter.Type, false, 0);
    // The same two flags shape the text and the binding; were they to differ, a placeholder would
    // stay unbound or a value would have no placeholder.
    if (valued) {
        SetQueryParam(p, QStringLiteral("parvalue"), value, false, 0);
    }
    if (described) {
        SetQueryParam(p, QStringLiteral("pardescription"), parameter.Description, false, 0);
    }
    query->ExecSQL();
}
