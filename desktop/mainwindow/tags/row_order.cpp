/*
 * Numbers a table's rows by their place in a list, running one UPDATE per id inside a single
 * transaction.
 */
#include "desktop/mainwindow/tags/row_order.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"

bool WriteRowOrder(TVardelDatabase* database, const QString& table, const QString& keyColumn, const QList<int>& ids,
                   QString& error) {
    try {
        database->BeginTrans();
        try {
            TADOQuery query(database);
            // Bound parameters cannot stand for identifiers, so both names are spliced into the
            // text and must be fixed names from the code.
            query.SetSQL(QStringLiteral("UPDATE %1 SET ORDERNR=:orderNr WHERE %2=:id").arg(table, keyColumn));
            for (int position = 0; position < ids.size(); ++position) {
                SetQueryParam(query.Parameters, QStringLiteral("orderNr"), position, false, 0);
                SetQueryParam(query.Parameters, QStringLiteral("id"), ids[position], false, 0);
                query.ExecSQL();
            }
            database->CommitTrans();
        } catch (...) {
            // Undoes the numbers written so far before the outer handler turns a database error
            // into text.
            database->RollbackTrans();
            throw;
        }
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return false;
    }
    return true;
}
