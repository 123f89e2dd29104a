/*
 * Reads and writes one parameter, whose data lie in two tables: a params row with its texts, its
 * own unit and the unit chosen for display, and numbered displayunits rows for the units it can be
 * shown in. In the record the choice is a row number: loading finds it by comparing unit names,
 * and saving turns it back into a name, factor and offset copied into the params row. Saving
 * replaces the rows of both tables within one transaction.
 */
#include "desktop/tagconfig/parameters/parameter_editor.h"

#include <QVariant>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"

namespace {

// Empty texts are stored as NULL.
QVariant TextOrNull(const QString& text) {
    // The null still carries the string type, so the parameter is bound as a text without a value.
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

void SetParameterValue(TADOQuery& query, const char* name, const QVariant& value) {
    SetQueryParam(query.Parameters, QString::fromLatin1(name), value, false, 0);
}

void InsertDisplayUnit(TVardelDatabase* database, int parameterId, int unitNumber, const TParameterUnit& unit) {
    // OFFSET is a keyword in some SQL dialects, so its spelling is left to the connection's
    // dialect.
    TADOQuery query(database);
    query.SetSQL(QStringLiteral("INSERT INTO displayunits (PARID, UNITNR, FACTOR, %1, UNIT) "
                                "VALUES (:parID, :unitnr, :factor, :offset, :unit)")
                     .arg(SqlName(database->Dialect, QStringLiteral("OFFSET"))));
    SetParameterValue(query, "parID", parameterId);
    SetParameterValue(query, "unitnr", unitNumber);
    SetParameterValue(query, "factor", StoredFactor(unit.factor));
    SetParameterValue(query, "offset", unit.offset);
    SetParameterValue(query, "unit", TextOrNull(unit.unit));
    query.ExecSQL();
}

}  // namespace

TParameterRecord TParameterEditor::Load(int parameterId) const {
    TParameterRecord record;
    record.id = parameterId;
    // An id of 0 or less stands for a new parameter, so the record comes back blank without a
    // query.
    if (parameterId <= 0) {
        return record;
    }
    QString displayUnit;
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT * FROM params WHERE PARID=:parId"));
        SetQueryParam(query.Parameters, QStringLiteral("parId"), parameterId, false, 0);
        query.Open();
        if (!query.Eof()) {
            record.name = query.FieldByName(QStringLiteral("PARNAME"))->AsString();
            record.code = query.FieldByName(QStringLiteral("PARCODE"))->AsString();
            record.unit = query.FieldByName(QStringLiteral("UNIT"))->AsString();
            record.description = query.FieldByName(QStringLiteral("PARDESCRIPTION"))->AsString();
            displayUnit = query.FieldByName(QStringLiteral("DISPUNIT"))->AsString();
        }
        // Unit number 1 is the parameter's own unit, already read from params, so only the
        // alternatives are fetched.
        query.SetSQL(QStringLiteral("SELECT * FROM displayunits WHERE UNITNR>1 AND PARID=:parId ORDER BY UNITNR"));
        SetQueryParam(query.Parameters, QStringLiteral("parId"), parameterId, false, 0);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            record.alternatives.append({query.FieldByName(QStringLiteral("UNIT"))->AsString(),
                                        query.FieldByName(QStringLiteral("FACTOR"))->AsFloat(),
                                        query.FieldByName(QStringLiteral("OFFSET"))->AsFloat()});
            // displayRow counts alternatives from 1, and 0 means the parameter's own unit. With
            // alternatives "bar" and "psi", a stored "PSI" gives 2. The first match wins, because
            // later rows find displayRow already set.
            if (record.displayRow == 0 &&
                record.alternatives.last().unit.compare(displayUnit, Qt::CaseInsensitive) == 0) {
                record.displayRow = static_cast<int>(record.alternatives.size());
            }
        }
    } catch (const std::exception&) {
        // What was read stays; the user sees it and may save or cancel.
    }
    return record;
}

// The name is the one required entry; code, units and description may be empty.
TFailedCheck TParameterEditor::Check(const TParameterRecord& record) {
    if (record.name.isEmpty()) {
        return {QString(), QStringLiteral("nameEdit")};
    }
    return {};
}

bool TParameterEditor::Save(TParameterRecord& record, QString* error) const {
    // Row 2 picks alternatives[1]. Row 0, or a number beyond the list, falls back to the own unit
    // with factor 1 and offset 0, which leaves values unchanged.
    const bool alternativeShown = record.displayRow > 0 && record.displayRow <= record.alternatives.size();
    const TParameterUnit shown = alternativeShown ? record.alternatives[record.displayRow - 1]
                                                  : TParameterUnit{record.unit, 1, 0};
    int id = record.id;
    try {
        TWriteTransaction transaction(database_);
        // Takes the id as an argument so that the same statement serves an existing parameter and
        // a newly assigned id.
        const auto insertParameter = [&](int parameterId) {
            TADOQuery query(database_);
            query.SetSQL(QStringLiteral(
                "INSERT INTO params (PARID, PARNAME, DISPFACTOR, DISPOFFSET, PARCODE, UNIT, DISPUNIT, "
                "PARDESCRIPTION) VALUES (:parID, :parName, :dispfactor, :dispoffset, :parCode, :unit, :dispunit, "
                ":parDescription)"));
            SetParameterValue(query, "parID", parameterId);
            SetParameterValue(query, "parName", record.name);
            SetParameterValue(query, "dispfactor", StoredFactor(shown.factor));
            SetParameterValue(query, "dispoffset", shown.offset);
            SetParameterValue(query, "parCode", TextOrNull(record.code));
            SetParameterValue(query, "unit", TextOrNull(record.unit));
            SetParameterValue(query, "dispunit", TextOrNull(shown.unit));
            SetParameterValue(query, "parDescription", TextOrNull(record.description));
            query.ExecSQL();
        };
        // An existing parameter is deleted and inserted again under its old id. A column added to
        // params must therefore also go into the INSERT, or its value is lost on saving.
        if (id > 0) {
            TADOQuery query(database_);
            query.SetSQL(QStringLiteral("DELETE FROM params WHERE PARID=:parId"));
            SetParameterValue(query, "parId", id);
            query.ExecSQL();
            query.SetSQL(QStringLiteral("DELETE FROM displayunits WHERE PARID=:parId"));
            SetParameterValue(query, "parId", id);
            query.ExecSQL();
            insertParameter(id);
        } else {
            id = InsertWithNewId(database_, QStringLiteral("params"), QStringLiteral("PARID"), insertParameter);
        }
        // Written after the params row, because a new parameter's id is not known before that.
        InsertDisplayUnit(database_, id, 1, {record.unit, 1, 0});
        // Numbers start at 2, after the own unit: alternatives[0] becomes UNITNR 2, which matches
        // the filter in Load and lets ORDER BY restore the order.
        for (int row = 0; row < record.alternatives.size(); ++row) {
            InsertDisplayUnit(database_, id, row + 2, record.alternatives[row]);
        }
        // An exception in any step above skips the commit.
        transaction.Commit();
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    // Set only after the commit, so a new parameter whose save failed still counts as new on the
    // next attempt.
    record.id = id;
    return true;
}
