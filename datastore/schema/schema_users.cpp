/*
 * Brings the tables of the users, their location rights and the login log to their current layout.
 * Each Check function hands CheckTable the same kind of description: a key column, the further
 * columns, a callback that makes the indexes, and the upgrade steps for older tables. The
 * callbacks return false when an index cannot be made. The functions share nothing but the table
 * names, and the caller supplies the connection.
 */
#include "datastore/schema/schema_users.h"

#include "datastore/schema/default_user.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/schema/schema_table_check.h"

namespace {

using K = TColumnKind;

const QString kUsers = QStringLiteral("users");
const QString kLocationUsers = QStringLiteral("locationusers");
const QString kAccessLog = QStringLiteral("accesslog");

}  // namespace

bool CheckUsersTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns = {
        {"USERCODE", K::Integer},    {"USERNAME", K::Text, 32},       {"USERPSW", K::Text, 32},
        {"USERRIGHT", K::Integer},   {"EXPIRATIONDATE", K::DateTime}, {"ROOTLOCID", K::Integer},
        {"FULLNAME", K::Text, 64},   {"PHONE", K::Text, 32},          {"EMAIL", K::Text, 64},
        {"WEBPROFILE", K::Text, 64},
    };
    // A step may bring more than the column it is named after: EXPIRATIONDATE also adds ROOTLOCID,
    // and PHONE also adds EMAIL. Types and lengths must match the list above, or new and upgraded
    // tables would differ.
    const std::vector<TUpgradeStep> steps = {
        {"EXPIRATIONDATE", {{"EXPIRATIONDATE", K::DateTime}, {"ROOTLOCID", K::Integer}}, {}},
        {"WEBPROFILE", {{"WEBPROFILE", K::Text, 64}}, {}},
        {"PHONE", {{"PHONE", K::Text, 32}, {"EMAIL", K::Text, 64}}, {}},
    };
    return CheckTable(
        connection, kUsers, {"USERID"}, columns,
        [connection] {
            // The index comes first: when it fails, the callback ends before the administrator row
            // is inserted.
            if (!CreateIndex(connection, kUsers, "UserKey1", "USERNAME", false))
                return false;
            // Its failure is reported through LastError only.
            InsertDefaultUser(connection, kDefaultUserId, "ADMINISTRATOR",
                              "The user who is allowed to add, modify and delete", 1);
            return true;
        },
        steps);
}

bool IndexLocationUsersTable(TVardelDatabase* connection, const QString& table) {
    // The result of this drop is ignored, so a table without LocUserKey2 still goes on to the
    // re-creation, which alone decides the result.
    DropIndex(connection, table, "LocUserKey2");
    return RecreateIndexes(connection, table, {{"LocUserKey1", "LOCID"}, {"LocUserKey2", "USERID"}});
}

bool CheckLocationUsersTable(TVardelDatabase* connection) {
    return CheckTable(connection, kLocationUsers, {"LOCID"},
                      {{"USERID", K::Integer}, {"ACCESSRIGHT", K::Integer}},
                      [connection] { return IndexLocationUsersTable(connection, kLocationUsers); },
                      {{"ACCESSRIGHT", {{"ACCESSRIGHT", K::Integer}}, {}}});
}

bool CheckAccessLogTable(TVardelDatabase* connection) {
    const std::vector<TColumnDef> columns = {
        {"TIMEOFACCESS", K::DateTime}, {"HOST", K::Text, 64}, {"REMOTEIP", K::Text, 64}};
    return CheckTable(
        connection, kAccessLog, {"USERID"}, columns,
        [connection] { return CreateIndex(connection, kAccessLog, "WebKey1", "TIMEOFACCESS", false); }, {});
}
