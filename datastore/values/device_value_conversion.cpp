/*
 * Turns a device value into an engineering value in the caller's variable. ConvertDeviceValue
 * takes one of three paths: the factor step alone when there is no conversion id, a script that
 * receives the unfactored value, or the factor step followed by interpolation between the two
 * nearest table points. Database exceptions are caught there, and script errors come back through
 * RunConversionScript; both end as false with the reason in LastError.
 */
#include "datastore/values/device_value_conversion.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/script_runner.h"

namespace {

struct TTablePoint {
    bool found = false;
    double devValue = 0;
    double engValue = 0;
};

// The first point of the table on one side of the factored value.
TTablePoint NeighbourPoint(TADOQuery* query, int conversionTableId, double value, bool below) {
    // The sort direction puts the nearest point first on either side, so reading one row is
    // enough. A value that equals a point finds that point from both sides.
    query->SetSQL(
        QStringLiteral("SELECT DEVVALUE, ENGVALUE FROM conversiontableitems WHERE CNVTABLEID=%1 AND "
                       "DEVVALUE%2:DAQVALUE ORDER BY DEVVALUE %3")
            .arg(conversionTableId)
            .arg(below ? QStringLiteral("<=") : QStringLiteral(">="))
            .arg(below ? QStringLiteral("DESC") : QStringLiteral("ASC")));
    SetQueryParam(query->Parameters, QStringLiteral("DAQVALUE"), value, false, 0);
    query->Open();
    TTablePoint point;
    if (!query->Eof()) {
        point.found = true;
        point.devValue = query->FieldByName(QStringLiteral("DEVVALUE"))->AsFloat();
        point.engValue = query->FieldByName(QStringLiteral("ENGVALUE"))->AsFloat();
    }
    query->Close();
    return point;
}

double Interpolate(double value, const TTablePoint& low, const TTablePoint& high) {
    if (low.found && high.found) {
        // Both searches met at the same device value, which would make the divisor below zero.
        if (high.devValue == low.devValue)
            return low.engValue;
        // Between the points (10, 100) and (20, 300) a value of 15 gives 100 + 5 * 200 / 10 = 200.
        return low.engValue +
               (value - low.devValue) * (high.engValue - low.engValue) / (high.devValue - low.devValue);
    }
    // No extrapolation: outside the table the end point holds.
    if (low.found)
        return low.engValue;
    if (high.found)
        return high.engValue;
    // A table without points leaves the factored value as it is.
    return value;
}

}  // namespace

double ApplyFactor(double value, int factorMode, double factor, double offset) {
    const double f = factor == 0 ? 1.0 : factor;
    if (factorMode <= 0)
        return value * f + offset;
    // Zero cannot be divided by, so it returns before the offset is added: with factor 100 and
    // offset 5, 20 becomes 10 but 0 stays 0.
    if (value == 0)
        return 0;
    return f / value + offset;
}

bool ConvertDeviceValue(TVardelDatabase* database, int conversionTableId, double& value, int factorMode,
                        double factor, double offset) {
    if (conversionTableId <= 0) {
        value = ApplyFactor(value, factorMode, factor, offset);
        return true;
    }
    // Declared outside the try so that the release after the catch can reach it.
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        query->FailureKeepsTransaction = false;  // the conversion fails with it
        query->MaxRecords = 2;
        query->SetSQL(
            QStringLiteral("SELECT * FROM conversiontables WHERE CNVTABLEID=%1").arg(conversionTableId));
        query->Open();
        // These defaults hold when the conversion has no row; the value then takes the table path.
        int mode = 0;
        QString script;
        if (!query->Eof()) {
            mode = query->FieldByName(QStringLiteral("CNVMODE"))->AsInteger();
            script = QString::fromUtf8(query->FieldByName(QStringLiteral("CNVSCRIPT"))->AsBytes());
        }
        query->Close();

        // Mode 1 with an empty script also goes on to the table path.
        if (mode == 1 && !script.isEmpty()) {
            FreeQuery(database, query);
            // The script applies the factor and offset itself.
            QVariant result;
            const bool ran = RunConversionScript(database, script, result, value, factor, offset);
            double number = 0;
            // A result that is no number still counts as success, and the value stays as the
            // device sent it, without factor or offset.
            if (ran && ScriptResultAsNumber(result, number))
                value = number;
            return ran;
        }

        // The table is searched by the factored value, so its DEVVALUE column has to hold factored
        // values, not raw ones.
        value = ApplyFactor(value, factorMode, factor, offset);
        const TTablePoint low = NeighbourPoint(query, conversionTableId, value, true);
        const TTablePoint high = NeighbourPoint(query, conversionTableId, value, false);
        value = Interpolate(value, low, high);
        FreeQuery(database, query);
        return true;
    } catch (const std::exception& error) {
        database->LastError = NowText() + QStringLiteral(" Failed to convert value! Exception: ") +
                              QString::fromUtf8(error.what());
    }
    FreeQuery(database, query);
    return false;
}

bool RunConversionScript(TVardelDatabase* database, const QString& scriptBody, QVariant& result,
                         double deviceValue, double factor, double offset) {
    // The code text as the script engine always got it: six decimals, a point.
    const QString code = QString::asprintf(
                             "var dDeviceValue=%lf;\r\nvar dFactor=%lf;\r\nvar dOffset=%lf;\r\n\n"
                             "function ConvertValue()\r\n{\r\n",
                             deviceValue, factor, offset) +
                         scriptBody + QStringLiteral("\r\n}\r\n");
    QString error;
    if (TScriptRunner::OfThisThread().Run(code, QStringLiteral("ConvertValue"), result, error))
        return true;
    database->LastError = error;
    return false;
}
