/*
 * Saves a table by replacing it whole, so the editors need no comparison of old and new items. The
 * callbacks write through the same connection inside the transaction opened here, and they report
 * failure by throwing.
 */
#include "desktop/tagconfig/tables/table_save.h"

#include <algorithm>

#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/write_transaction.h"

bool ReplaceTableRows(TVardelDatabase* database, const TTableKind& kind, TTableSaveTarget& target,
                      const std::function<void(int id)>& insertRow,
                      const std::function<void(int id)>& insertItems, QString* error) {
    try {
        TWriteTransaction transaction(database);
        int id = target.id;
        // An existing table is written back under its old id, so tags that name it stay valid.
        if (id > 0) {
            TADOQuery query(database);
            for (const QString& table : {kind.itemTable, kind.table}) {
                query.SetSQL(QStringLiteral("DELETE FROM %1 WHERE %2=%3").arg(table, kind.idColumn).arg(id));
                query.ExecSQL();
            }
            insertRow(id);
        } else {
            id = InsertWithNewId(database, kind.table, kind.idColumn, insertRow,
                                 std::max(target.pendingId, 1));
            // Noted before the items are written, so it survives a failure in insertItems or
            // Commit(). target.id is still unset then, and the next save again takes this branch.
            target.pendingId = id;
        }
        insertItems(id);
        transaction.Commit();
        target.id = id;
        return true;
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
}
