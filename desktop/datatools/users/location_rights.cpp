/*
 * Reads and replaces the access rights of the users on one location and translates between right
 * numbers and their texts. Loading lists the users that have a row on the location and then the
 * others, with right 0 standing for no row. Saving takes such a list back, deletes the location's
 * rows and inserts one per non-zero right, inside one transaction. Both translations go through a
 * single table, so a text made from a right is read back as the same right.
 */
#include "desktop/datatools/users/location_rights.h"

#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"
#include "desktop/mainwindow/rights/user_rights.h"

namespace {

struct TRightName {
    int right;
    const char* text;
    const char* key;  // what a text is recognised by
};

// In the order the texts are recognised: "oper" before "super".
constexpr TRightName kRightNames[] = {
    {kRightVisitor, "Visitor (View only)", "visitor"}, {kRightOperator, "Operator", "oper"},
    {kRightSupervisor, "Supervisor", "super"},         {kRightDenied, "Access Denied", "denied"},
    {kRightExcluded, "Fully Excluded", "excluded"},
};

}  // namespace

// The order here is that of the list, not that of kRightNames, which is arranged for recognition.
// The single space matches no key, so AccessRightFromText turns it into 0.
QStringList AccessRightChoices() {
    return {QStringLiteral(" "), AccessRightText(kRightDenied), AccessRightText(kRightVisitor),
            AccessRightText(kRightOperator), AccessRightText(kRightSupervisor), AccessRightText(kRightExcluded)};
}

QString AccessRightText(int right) {
    for (const TRightName& name : kRightNames) {
        if (name.right == right) {
            return QLatin1String(name.text);
        }
    }
    // LoadLocationUsers relies on the empty text to detect a stored number that has no name.
    return QString();
}

int AccessRightFromText(const QString& text) {
    const QString lower = text.toLower();
    for (const TRightName& name : kRightNames) {
        // The key may stand anywhere in the text, and the first entry in table order wins: "Super
        // Operator" gives kRightOperator, because "oper" is tried before "super".
        if (lower.contains(QLatin1String(name.key))) {
            return name.right;
        }
    }
    return 0;
}

bool LoadLocationUsers(TVardelDatabase* database, int locationId, QList<TLocationUserRight>& rows,
                       QString* error) {
    rows.clear();
    TADOQuery query(database);
    try {
        query.SetSQL(QStringLiteral(
            "SELECT users.userID as USRID, ACCESSRIGHT, USERNAME, FULLNAME FROM users, locationusers WHERE "
            "users.userID=locationusers.userID AND locationusers.locID=:locID ORDER BY USERNAME"));
        SetQueryParam(query.Parameters, QStringLiteral("locID"), locationId, false, 0);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const int right = query.FieldByName(QStringLiteral("ACCESSRIGHT"))->AsInteger();
            rows << TLocationUserRight{query.FieldByName(QStringLiteral("USRID"))->AsInteger(),
                                       AccessRightText(right).isEmpty() ? 0 : right,
                                       query.FieldByName(QStringLiteral("USERNAME"))->AsString(),
                                       query.FieldByName(QStringLiteral("FULLNAME"))->AsString()};
        }
        // The subquery leaves out the users who have a row on the location, so nobody from the
        // first query is listed again.
        query.SetSQL(QStringLiteral(
            "SELECT * FROM users WHERE userID NOT IN(SELECT USERID FROM locationusers WHERE locID=:locID) "
            "ORDER BY USERRIGHT, USERNAME"));
        SetQueryParam(query.Parameters, QStringLiteral("locID"), locationId, false, 0);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            rows << TLocationUserRight{query.FieldByName(QStringLiteral("USERID"))->AsInteger(), 0,
                                       query.FieldByName(QStringLiteral("USERNAME"))->AsString(),
                                       query.FieldByName(QStringLiteral("FULLNAME"))->AsString()};
        }
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what()) + QStringLiteral(", ") + query.SQLText();
        return false;
    }
    return true;
}

bool SaveLocationUsers(TVardelDatabase* database, int locationId, const QList<TLocationUserRight>& rows,
                       QString* error) {
    try {
        TWriteTransaction transaction(database);
        TADOQuery query(database);
        // Clearing first lets the list alone decide what remains: a user whose right went to 0
        // loses the row, and the inserts meet no old row of the same user.
        query.SetSQL(QStringLiteral("DELETE FROM locationusers WHERE locID=:locID"));
        SetQueryParam(query.Parameters, QStringLiteral("locID"), locationId, false, 0);
        query.ExecSQL();
        for (const TLocationUserRight& row : rows) {
            if (row.right == 0) {
                continue;
            }
            // AddSQL appends to the statement, so SetSQL has to start it afresh in each round; the
            // parameters are then set again for the new text.
            query.SetSQL(QStringLiteral("INSERT INTO locationusers (LOCID,USERID,ACCESSRIGHT)"));
            query.AddSQL(QStringLiteral("VALUES(:locID,:userID,:accessRight)"));
            SetQueryParam(query.Parameters, QStringLiteral("locID"), locationId, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("userID"), row.userId, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("accessRight"), row.right, false, 0);
            query.ExecSQL();
        }
        transaction.Commit();
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}
