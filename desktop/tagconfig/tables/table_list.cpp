/*
 * Runs the SQL of both table lists, with the table and column names taken from the TTableKind. The
 * methods keep no state between calls, so each one reads or writes the database afresh. Exceptions
 * end here: reading methods turn them into a usable answer, writing ones into an error text. A
 * write that leaves before Commit() is rolled back as the transaction goes out of scope.
 */
#include "desktop/tagconfig/tables/table_list.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/record_clone.h"
#include "datastore/sql/write_transaction.h"

QList<TTableListRow> TTableList::Load() const {
    QList<TTableListRow> rows;
    try {
        TADOQuery query(database_);
        query.ReadOnlyForwardOnly = true;
        query.SetSQL(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(kind_.table, kind_.nameColumn));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            rows.append({query.FieldByName(kind_.idColumn)->AsInteger(),
                         query.FieldByName(kind_.nameColumn)->AsString()});
        }
    } catch (const std::exception&) {
        // The list shows what was read.
    }
    return rows;
}

// One row is enough to prove use, so nothing is fetched beyond the first. arg() fills every "%1"
// at once, which the conversion query relies on because it names the id twice.
bool TTableList::InUse(int tableId) const {
    try {
        TADOQuery query(database_);
        query.ReadOnlyForwardOnly = true;
        query.SetSQL(kind_.inUseQuery.arg(tableId));
        query.Open();
        return !query.Eof();
    } catch (const std::exception&) {
        // An unknown state counts as in use, which keeps the list's Delete button disabled.
        return true;
    }
}

// Does not ask InUse() itself; the list dialog does so before it enables the button.
bool TTableList::Delete(int tableId, QString* error) const {
    try {
        TWriteTransaction transaction(database_);
        TADOQuery query(database_);
        // For name table 7 this deletes from nametableitems and then from nametables, both WHERE
        // NAMETABLEID=7. Items go first so that none is left pointing to a missing table.
        for (const QString& table : {kind_.itemTable, kind_.table}) {
            query.SetSQL(
                QStringLiteral("DELETE FROM %1 WHERE %2=%3").arg(table, kind_.idColumn).arg(tableId));
            query.ExecSQL();
        }
        transaction.Commit();
        return true;
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
}

// Copies the table row first, because the id it gets is the one the copied items must carry. The
// rename comes last, as the copied row still has the old name.
int TTableList::Clone(int tableId, QString* error) const {
    QString oldName;
    try {
        TWriteTransaction transaction(database_);
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %3=%4")
                         .arg(kind_.nameColumn, kind_.table, kind_.idColumn)
                         .arg(tableId));
        query.Open();
        const bool rowFound = !query.Eof();
        if (rowFound) {
            oldName = query.Fields(0)->AsString();
        }
        query.Close();
        // A table removed meanwhile still has its items copied, under an id of its own.
        const int newId =
            CloneRecord(database_, kind_.table, kind_.idColumn, tableId, 0, QString(), 0, QString());
        // CloneRecord reports failure by returning 0, not only by throwing, so its reason is
        // fetched from the connection. Returning before Commit() drops a row already copied.
        if (newId == 0 || CloneRecord(database_, kind_.itemTable, kind_.idColumn, tableId, newId, QString(),
                                      0, QString()) == 0) {
            *error = database_->LastError;
            return 0;
        }
        if (rowFound) {
            query.SetSQL(QStringLiteral("UPDATE %1 SET %2=:name WHERE %3=%4")
                             .arg(kind_.table, kind_.nameColumn, kind_.idColumn)
                             .arg(newId));
            // The prefix takes 10 of the 64 characters, so a 60-character name keeps its first 54.
            // Passing it as a parameter lets the name contain quotes.
            SetQueryParam(query.Parameters, QStringLiteral("name"),
                          (QStringLiteral("Clone of: ") + oldName).left(kTableNameLength), false, 0);
            query.ExecSQL();
        }
        transaction.Commit();
        return newId;
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return 0;
    }
}
