#pragma once

#include <QString>

class TVardelDatabase;

// The first administrator of a new database. Its password is an installation setting:
// the machine registry value AdminPassword under RegistryRootKey, plain or scrambled
// like the registry's Password. There is no built-in password: without the setting the
// administrator is created without one (USERPSW NULL, which no login accepts) and the
// database check reports it until the setting supplies it.
inline constexpr const char* kAdminPasswordValueName = "AdminPassword";
inline constexpr int kDefaultUserId = 1;

// The plain initial administrator password of the setting; empty when it is not set.
QString InitialAdminPassword();

// Inserts one user row with its USERCODE, root location 2 and the scrambled initial
// password. Never throws: a failure, or a missing or unusable password setting, leaves
// its text in LastError and false comes back (the row without a password may still
// have been made).
bool InsertDefaultUser(TVardelDatabase* database, int userId, const QString& userName,
                       const QString& fullName, int userRight);

// When the administrator (user 1) still has no password and the setting now holds one,
// stores it. Returns the notice to show while the administrator stays without a
// password, empty when there is nothing to report.
QString CompleteDefaultUserPassword(TVardelDatabase* database);
