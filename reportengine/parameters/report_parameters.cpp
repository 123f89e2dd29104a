/*
 * Loads a chart's or report's parameters in two passes over the same table. The first creates one
 * list entry for each row of the linked definition, and the second lets the object's own rows
 * override value and description. A hash of upper-case names joins the passes.
 */
#include "reportengine/parameters/report_parameters.h"

#include <QHash>

#include "datastore/sql/query.h"

namespace {

QString ParameterSql(bool chart, int id) {
    return chart ? QStringLiteral("SELECT * FROM chartparams WHERE CHARTID=%1 ORDER BY PARNAME").arg(id)
                 : QStringLiteral("SELECT * FROM reportparams WHERE REPORTID=%1 ORDER BY PARNAME").arg(id);
}

}  // namespace

bool LoadReportParameters(TVardelDatabase* connection, int objectId, int linkedId, TReportParameterList& list,
                          bool chart) {
    // Loading into a list already in use thus neither leaks nor mixes old entries.
    FreeReportParameters(connection, list);
    TADOQuery* query = NewQuery(connection, true);
    bool ok = true;
    try {
        QHash<QString, TReportParameter*> byName;
        query->SetSQL(ParameterSql(chart, linkedId));
        for (query->Open(); !query->Eof(); query->Next()) {
            auto* parameter = new TReportParameter(QString(), 0, QString(), QString());
            // Listed before its fields are read, so an exception there still leaves the entry for
            // FreeReportParameters to delete.
            list.append(parameter);
            parameter->Type = query->FieldByName(QStringLiteral("PARTYPE"))->AsInteger();
            parameter->Name = query->FieldByName(QStringLiteral("PARNAME"))->AsString();
            parameter->Value = query->FieldByName(QStringLiteral("PARVALUE"))->AsString();
            // The second pass leaves this alone: with "10" in the definition and "25" in the
            // object's row, LinkedValue stays "10" and Value becomes "25".
            parameter->LinkedValue = parameter->Value;
            parameter->Description = query->FieldByName(QStringLiteral("PARDESCRIPTION"))->AsString();
            // Of names that differ only in case, the last one holds the key and receives the
            // override.
            byName.insert(parameter->Name.toUpper(), parameter);
        }
        if (objectId != linkedId) {
            query->SetSQL(ParameterSql(chart, objectId));
            for (query->Open(); !query->Eof(); query->Next()) {
                TReportParameter* parameter =
                    byName.value(query->FieldByName(QStringLiteral("PARNAME"))->AsString().toUpper());
                // An object's row without a counterpart in the definition is ignored, so the
                // second pass adds no parameters.
                if (parameter) {
                    parameter->Value = query->FieldByName(QStringLiteral("PARVALUE"))->AsString();
                    parameter->Description = query->FieldByName(QStringLiteral("PARDESCRIPTION"))->AsString();
                }
            }
        }
    } catch (...) {
        ok = false;
    }
    // Exceptions from the loading end in the handler above, so the query is released on success
    // and failure alike.
    FreeQuery(connection, query);
    return ok;
}

void FreeReportParameters(TVardelDatabase* connection, TReportParameterList& list) {
    (void)connection;
    qDeleteAll(list);
    list.clear();
}
