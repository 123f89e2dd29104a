#pragma once

#include <QString>

class TVardelDatabase;

// Table users: the users of every program. A new table gets its administrator
// (InsertDefaultUser); an existing one runs the upgrade chain (EXPIRATIONDATE,
// WEBPROFILE, PHONE).
bool CheckUsersTable(TVardelDatabase* connection);

// Table locationusers: the users' rights on locations.
bool CheckLocationUsersTable(TVardelDatabase* connection);
// Drops LocUserKey2, then re-creates LocUserKey1 (LOCID) and LocUserKey2 (USERID).
bool IndexLocationUsersTable(TVardelDatabase* connection, const QString& table);

// Table accesslog: one row per login; WebKey1 (TIMEOFACCESS) is made at creation.
bool CheckAccessLogTable(TVardelDatabase* connection);
