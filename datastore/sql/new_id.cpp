/*
 * Gives new rows their keys: one query reads the largest key in use, and an insert that collides
 * moves on to the next number.
 */
#include "datastore/sql/new_id.h"

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"

int NextId(TVardelDatabase* connection, const QString& table, const QString& keyColumn, int floor) {
    TADOQuery query(connection);
    query.CommandTimeout = 60;
    query.SetSQL(QStringLiteral("SELECT MAX(%1) as maxId FROM %2")
                     .arg(SqlName(connection->Dialect, keyColumn), table));
    query.Open();
    const int next = query.Eof() ? 1 : query.Fields(0)->AsInteger() + 1;
    // A largest key of 41 gives 42, or 100 when `floor` is 100.
    return next < floor ? floor : next;
}

int InsertWithNewId(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
                    const std::function<void(int id)>& insert, int floor) {
    int id = NextId(connection, table, keyColumn, floor);
    for (int attempt = 1;; ++attempt, ++id) {
        try {
            insert(id);
            return id;
        } catch (const EDatabaseError& error) {
            // The largest key is read just once: starting at 42, the ids 42 to 61 are tried, then
            // the conflict is rethrown.
            if (!error.IsUniqueViolation() || attempt >= kNewIdAttempts) {
                throw;
            }
        }
    }
}
