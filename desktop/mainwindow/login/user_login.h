#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// What a login finds out about a user.
struct TUserIdentity {
    int userId = 0;  // 0: not identified
    int userRole = 0;
    // EXPIRATIONDATE for users other than administrators; 0 when none.
    TDateTime expiry = 0;
    // The database's message when the look-up or the access log failed.
    QString error;
};

// Identifies a user by name and password against USERS: the name is compared upper-cased
// together with its user code, the password exactly. A user without a stored password
// (USERPSW NULL) is never identified; the empty text is a password like any other. Each
// identification adds one ACCESSLOG row with this computer's name.
TUserIdentity CheckUser(TVardelDatabase* database, const QString& userName, const QString& password);

// An account whose expiry date is set and past.
bool IsExpired(const TUserIdentity& identity, TDateTime now);

// Why a new password cannot be stored; empty when it can. Only administrators may set
// passwords of 5 characters or fewer (the empty one included).
QString NewPasswordError(const QString& newPassword, const QString& confirmation, int userRole,
                         const QString& newLabel, const QString& confirmLabel);

// Stores the password (scrambled; the empty text as it is). The database's message on a
// failure, empty on success.
QString StorePassword(TVardelDatabase* database, int userId, const QString& newPassword);

// The user name of the last login by dialog, kept for the person who uses the computer.
QString ReadApplicationUser();
void WriteApplicationUser(const QString& userName);
