#pragma once

#include <QList>
#include <QString>

class TVardelDatabase;

// One row of the users list.
struct TUserListRow {
    int userId = 0;
    QString userName;
    bool administrator = false;
    QString fullName;
};

// Every user by name; a database error ends the list where it stopped.
QList<TUserListRow> ListUsers(TVardelDatabase* database);

// Deletes the user with its location rights, and a row with USERID 0 if there is one,
// in one transaction; false (nothing deleted) when the database refuses.
bool DeleteUser(TVardelDatabase* database, int userId);
