#pragma once

// A database for the desktop program's tests and launcher: the whole schema, an
// administrator and a view-only user with passwords, a few locations, tags of every type
// with values.

#include <QString>

#include "datastore/common/date_time.h"
#include "desktop/mainwindow/shell/window_catalog.h"
#include "tests/support/test_database.h"

class TVardelDatabase;

namespace qorv::testing {

inline constexpr const char* kAdministratorName = "ADMINISTRATOR";
inline constexpr const char* kAdministratorPassword = "admin-secret";
inline constexpr const char* kViewerName = "VIEWER";
inline constexpr const char* kViewerPassword = "viewer-secret";

// Adds a user row as the program's users dialog would (user code, scrambled password;
// a null password stores USERPSW NULL). `expiry` 0 leaves EXPIRATIONDATE empty.
void AddDesktopUser(TVardelDatabase* db, int userId, const QString& name, const QString* password, int role,
                    TDateTime expiry = 0);

// Creates the schema and fills it; the fixture's names, ids and passwords.
TLaunchFixture FillDesktopFixture(TVardelDatabase* db);

// The fixture database (with FillTagConfigFixture's rows too when asked) as a copy of a
// model filled once per test program and backend; the test's `db` is connected to the
// copy, and the returned fixture points to it.
TLaunchFixture StartFromDesktopFixture(DatabaseTest& test, bool withTagConfiguration = false);

// The day the fixture's values lie on ("yesterday" when the model was filled): read from
// the data, since the model may have been filled in another zone or on another date.
TDateTime FixtureValuesDay(TVardelDatabase* db);

// Makes new TVardelDatabase objects (and so the desktop program) open this database.
void UseDatabaseInRegistry(const QString& connectionString);

}  // namespace qorv::testing
