#pragma once

#include <QString>

// The database every program of the system opens: the connection string and the
// database login, kept in the machine registry under RegistryRootKey as DataSource,
// User and Password (scrambled).
struct TDataSourceSettings {
    QString ConnectionString;
    QString User;
    QString Password;  // plain
};

// The stored string and user; the password is never read back. An empty string gives
// the SQLite file the programs open when none is set.
TDataSourceSettings ReadDataSourceSettings();

// Moves a user and password written into the connection string ("User ID"/"UID",
// "Password"/"PWD") into the login fields, so the password is never stored in clear.
TDataSourceSettings WithCredentialsMoved(const TDataSourceSettings& settings);

// True for a string that names an SQLite file that does not exist: opening it would
// make a new, empty database.
bool NamesMissingSqliteFile(const QString& connectionString);

// Opens a connection with the settings as every program does (so strings the programs
// refuse are refused here) and, when it opens, stores all three values at once.
// Empty on success, else the reason.
QString TestAndStoreDataSource(const TDataSourceSettings& settings);
