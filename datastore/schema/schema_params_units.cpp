/*
 * Checks the params and displayunits tables, makes their indexes and fills a new params table with
 * its default quantities. For params the finishing callback makes the indexes first and then
 * inserts the defaults one by one through InsertDefaultParameter. Only a failed index fails that
 * callback, because errors of the inserts are swallowed.
 */
#include "datastore/schema/schema_params_units.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_table_check.h"

namespace {

const QString kParams = QStringLiteral("params");
const QString kDisplayUnits = QStringLiteral("displayunits");

void InsertDefaultParameters(TVardelDatabase* connection) {
    // Each default goes in through its own query, so one that fails does not hold back the others.
    // The empty unit here selects the statement without UNIT and DISPUNIT.
    InsertDefaultParameter(connection, 1, QStringLiteral("General Number"), QStringLiteral("GENERAL"),
                           QString());
    // The degree sign, like the raised 3 further down, is written as an escape so that it does not
    // depend on the encoding of the source file.
    InsertDefaultParameter(connection, 2, QStringLiteral("Temperature"), QStringLiteral("TEMP"),
                           QStringLiteral("\u00B0C"));
    InsertDefaultParameter(connection, 3, QStringLiteral("Relative Humidity"), QStringLiteral("RH"),
                           QStringLiteral("%"));
    InsertDefaultParameter(connection, 4, QStringLiteral("Level"), QStringLiteral("LEVEL"),
                           QStringLiteral("m"));
    InsertDefaultParameter(connection, 5, QStringLiteral("Volume"), QStringLiteral("VOL"),
                           QStringLiteral("m\u00B3"));
    InsertDefaultParameter(connection, 6, QStringLiteral("Flow"), QStringLiteral("FLOW"),
                           QStringLiteral("m\u00B3/h"));
    InsertDefaultParameter(connection, 7, QStringLiteral("Pressure"), QStringLiteral("PRESS"),
                           QStringLiteral("Bar"));
}

}  // namespace

void InsertDefaultParameter(TVardelDatabase* connection, int parId, const QString& parName,
                            const QString& parCode, const QString& unit) {
    // Declared before the try block so that the FreeQuery call after the catch also runs with it
    // when a statement throws.
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(connection, false);
        const bool withUnit = !unit.isEmpty();
        // The two statements differ in their parameters, so the same withUnit flag must decide
        // which text is set and which parameters are filled below.
        query->SetSQL(
            withUnit
                ? QStringLiteral("INSERT INTO params (PARID, PARNAME, PARCODE, DISPFACTOR, DISPOFFSET, UNIT, "
                                 "DISPUNIT) VALUES (:PARID, :PARNAME, :PARCODE, 1.0, 0.0, :UNIT, :DISPUNIT)")
                : QStringLiteral("INSERT INTO params (PARID, PARNAME, PARCODE, DISPFACTOR, "
                                 "DISPOFFSET) VALUES (:PARID, :PARNAME, :PARCODE, 1.0, 0.0)"));
        SetQueryParam(query->Parameters, QStringLiteral("PARID"), parId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("PARNAME"), parName, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("PARCODE"), parCode, false, 0);
        if (withUnit) {
            // The display unit starts equal to the unit, which fits the factor 1.0 and offset 0.0
            // in the statement: a value of 20 stays 20.
            SetQueryParam(query->Parameters, QStringLiteral("UNIT"), unit, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("DISPUNIT"), unit, false, 0);
        }
        query->ExecSQL();
    } catch (const std::exception&) {
        // A default row that cannot be written is left out.
    }
    FreeQuery(connection, query);
}

// Only PARID is unique; two parameters may share a code or a name.
bool IndexParamsTable(TVardelDatabase* connection, const QString& table) {
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("ParKey1"), QStringLiteral("PARID"), true},
                            {QStringLiteral("ParKey2"), QStringLiteral("PARCODE"), false},
                            {QStringLiteral("ParKey3"), QStringLiteral("PARNAME"), false}});
}

bool CheckParamsTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns{
        TextColumn(QStringLiteral("PARCODE"), 32),
        TextColumn(QStringLiteral("PARNAME"), 32),
        TextColumn(QStringLiteral("UNIT"), 32),
        FloatColumn(QStringLiteral("DISPFACTOR")),
        FloatColumn(QStringLiteral("DISPOFFSET")),
        TextColumn(QStringLiteral("DISPUNIT"), 32),
        TextColumn(QStringLiteral("PARDESCRIPTION"), 254),
    };
    // The indexes come first, so the unique ParKey1 already guards the table when the defaults are
    // inserted: a default whose PARID is taken is refused and left out, and the existing row stays
    // as it is.
    const auto finish = [connection] {
        if (!IndexParamsTable(connection, kParams))
            return false;
        InsertDefaultParameters(connection);
        return true;
    };
    // The DISPFACTOR step gives existing rows a neutral conversion: a row with UNIT m gets factor
    // 1.0, offset 0.0 and DISPUNIT m, so its values read as before. A row whose UNIT is NULL gets
    // a NULL DISPUNIT.
    const std::vector<TUpgradeStep> steps{
        {QStringLiteral("DISPFACTOR"),
         {FloatColumn(QStringLiteral("DISPFACTOR")), FloatColumn(QStringLiteral("DISPOFFSET")),
          TextColumn(QStringLiteral("DISPUNIT"), 32)},
         ConversionFollowUp(
             connection, QStringLiteral("UPDATE params SET DISPFACTOR=1.0, DISPOFFSET=0.0, DISPUNIT=UNIT"))},
        {QStringLiteral("PARCODE"),
         {TextColumn(QStringLiteral("PARCODE"), 32)},
         [connection] {
             return CreateIndex(connection, kParams, QStringLiteral("ParKey3"), QStringLiteral("PARCODE"),
                                false);
         }},
    };
    return CheckTable(connection, kParams, {QStringLiteral("PARID")}, columns, finish, steps);
}

// PARID must not be unique here, because a parameter has one row for each of its alternative
// units.
bool IndexDisplayUnitsTable(TVardelDatabase* connection, const QString& table) {
    return RecreateIndexes(connection, table,
                           {{QStringLiteral("DispUnitKey1"), QStringLiteral("PARID"), false},
                            {QStringLiteral("DispUnitKey2"), QStringLiteral("UNITNR"), false}});
}

bool CheckDisplayUnitsTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns{
        IntegerColumn(QStringLiteral("UNITNR")),
        FloatColumn(QStringLiteral("FACTOR")),
        FloatColumn(QStringLiteral("OFFSET")),
        TextColumn(QStringLiteral("UNIT"), 32),
    };
    // PARID is passed as the key column although it repeats. The step list is empty, so a column
    // added above would not reach existing tables without a new step.
    return CheckTable(connection, kDisplayUnits, {QStringLiteral("PARID")}, columns,
                      [connection] { return IndexDisplayUnitsTable(connection, kDisplayUnits); }, {});
}
