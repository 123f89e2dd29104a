/*
 * Reads and changes parameters through SQL on the tables params, displayunits and tags. Load
 * supplies the rows whose ids the other methods take. Both deleting methods test TAGS inside their
 * DELETE statements and commit only after parameters and display units are both done, so an
 * earlier InUse answer is a hint for the caller and not the guard.
 */
#include "desktop/tagconfig/parameters/parameter_list.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/record_clone.h"
#include "datastore/sql/write_transaction.h"

namespace {

// Tags without a parameter (PARID NULL) must not hide the unused ones: NOT IN over a
// list holding NULL is never true.
const QString kUsedParameters = QStringLiteral("SELECT DISTINCT PARID FROM TAGS WHERE PARID IS NOT NULL");

}  // namespace

// `error` is written on failure only, so the caller must pass in an empty string to tell a
// complete list from a broken one.
QList<TParameterRow> TParameterList::Load(QString* error) const {
    QList<TParameterRow> rows;
    try {
        TADOQuery query(database_);
        query.ReadOnlyForwardOnly = true;
        query.SetSQL(QStringLiteral("SELECT * FROM params ORDER BY PARNAME"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            // The row is built by position: these values must stay in the member order of
            // TParameterRow.
            rows.append({query.FieldByName(QStringLiteral("PARID"))->AsInteger(),
                         query.FieldByName(QStringLiteral("PARNAME"))->AsString(),
                         query.FieldByName(QStringLiteral("UNIT"))->AsString(),
                         query.FieldByName(QStringLiteral("DISPUNIT"))->AsString(),
                         query.FieldByName(QStringLiteral("PARDESCRIPTION"))->AsString()});
        }
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
    }
    return rows;
}

bool TParameterList::InUse(int parameterId) const {
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT DISTINCT PARID FROM tags WHERE PARID=:parId"));
        SetQueryParam(query.Parameters, QStringLiteral("parId"), parameterId, false, 0);
        query.Open();
        return !query.Eof();
    } catch (const std::exception&) {
        // Counting a failed read as use keeps the dialog's Delete button disabled.
        return true;
    }
}

int TParameterList::Clone(int parameterId, QString* error) const {
    const int newId = CloneRecord(database_, QStringLiteral("params"), QStringLiteral("PARID"), parameterId, 0,
                                  QString(), 0, QString());
    if (newId == 0) {
        *error = database_->LastError;
    }
    return newId;
}

bool TParameterList::Delete(int parameterId, QString* error) const {
    // An empty `error` together with false means "in use", so text left from an earlier call must
    // go first.
    error->clear();
    try {
        TWriteTransaction transaction(database_);
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("DELETE FROM params WHERE PARID=:parId AND NOT EXISTS "
                                    "(SELECT 1 FROM TAGS WHERE TAGS.PARID=:usedId)"));
        SetQueryParam(query.Parameters, QStringLiteral("parId"), parameterId, false, 0);
        SetQueryParam(query.Parameters, QStringLiteral("usedId"), parameterId, false, 0);
        // No row is deleted when a tag uses the parameter or the id does not exist. Leaving here
        // keeps the display units of a parameter that stays.
        if (query.ExecSQL() == 0) {
            return false;
        }
        query.SetSQL(QStringLiteral("DELETE FROM displayunits WHERE PARID=:parId"));
        SetQueryParam(query.Parameters, QStringLiteral("parId"), parameterId, false, 0);
        query.ExecSQL();
        transaction.Commit();
        return true;
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
}

bool TParameterList::CleanUp(QString* error) const {
    try {
        TWriteTransaction transaction(database_);
        TADOQuery query(database_);
        // With parameters 1, 2 and 3 and tags holding 2 and NULL, the subquery yields just 2, so 1
        // and 3 lose their units here and their rows below. Without any tag the subquery is empty,
        // NOT IN is true for each id and everything goes.
        query.SetSQL(QStringLiteral("DELETE FROM displayunits WHERE PARID NOT IN (") + kUsedParameters +
                     QLatin1Char(')'));
        query.ExecSQL();
        query.SetSQL(QStringLiteral("DELETE FROM params WHERE PARID NOT IN (") + kUsedParameters +
                     QLatin1Char(')'));
        query.ExecSQL();
        transaction.Commit();
        return true;
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
}
