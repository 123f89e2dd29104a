#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TVardelDatabase;

// One user's row of the granted users list: `right` 0 when the user has no row on the
// location (or one with a value the list does not know).
struct TLocationUserRight {
    int userId = 0;
    int right = 0;
    QString userName;
    QString fullName;
};

// The texts of the rights list in its order; " " (no row) first.
QStringList AccessRightChoices();
// The text of a right; empty for a value outside 1 to 5.
QString AccessRightText(int right);
// The right a text names ("visitor", "oper", "super", "denied", "excluded" in this order,
// without regard to case); 0 for none.
int AccessRightFromText(const QString& text);

// The users with a right on the location by name, then the others by USERRIGHT and
// name. False with the database's message and the statement in `error` when a read
// fails; the list keeps the rows read before.
bool LoadLocationUsers(TVardelDatabase* database, int locationId, QList<TLocationUserRight>& rows,
                       QString* error);

// Replaces the location's rows by the rights given (rows with right 0 get none) in one
// transaction; false with the database's message, and then the old rows stay.
bool SaveLocationUsers(TVardelDatabase* database, int locationId, const QList<TLocationUserRight>& rows,
                       QString* error);
