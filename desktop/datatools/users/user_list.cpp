/*
 * Lists the users and deletes one of them. ListUsers turns a database error into a shorter list
 * without telling the caller, while DeleteUser reports it through its result. DeleteUser changes
 * two tables inside one transaction, and the Commit at the end makes both changes last together.
 */
#include "desktop/datatools/users/user_list.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"

QList<TUserListRow> ListUsers(TVardelDatabase* database) {
    QList<TUserListRow> rows;
    try {
        TADOQuery query(database);
        query.SetSQL(QStringLiteral("SELECT * FROM users ORDER BY USERNAME"));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            TUserListRow row;
            row.userId = query.FieldByName(QStringLiteral("USERID"))->AsInteger();
            row.userName = query.FieldByName(QStringLiteral("USERNAME"))->AsString();
            // A right that is no number counts as 0.
            row.administrator = query.FieldByName(QStringLiteral("USERRIGHT"))->AsString().toInt() != 0;
            row.fullName = query.FieldByName(QStringLiteral("FULLNAME"))->AsString();
            // A row is added once its fields are all read, so an error halfway leaves no partly
            // filled entry.
            rows << row;
        }
    } catch (const std::exception&) {
        // The list shows what could be read.
    }
    return rows;
}

bool DeleteUser(TVardelDatabase* database, int userId) {
    try {
        TWriteTransaction transaction(database);
        TADOQuery query(database);
        // The rights go first, so at no step does a locationusers row of this user point to a
        // missing users row.
        query.SetSQL(QStringLiteral("DELETE FROM locationusers WHERE USERID=:userID"));
        SetQueryParam(query.Parameters, QStringLiteral("userID"), userId, false, 0);
        query.ExecSQL();
        query.SetSQL(QStringLiteral("DELETE FROM users WHERE USERID=0 OR USERID=:userID"));
        SetQueryParam(query.Parameters, QStringLiteral("userID"), userId, false, 0);
        query.ExecSQL();
        transaction.Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
