/*
 * Reads, tidies, tests and stores the database settings. A caller first moves any login out of the
 * connection string with WithCredentialsMoved and can ask NamesMissingSqliteFile whether the test
 * would meet a file that is not there. TestAndStoreDataSource then writes to the machine registry,
 * but only after a connection has opened with the same settings.
 */
#include "desktop/datatools/database/data_source_settings.h"

#include <QFileInfo>
#include <QStringList>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"
#include "platform/registry.h"

using namespace qorv::platform;

TDataSourceSettings ReadDataSourceSettings() {
    TDataSourceSettings settings;
    TRegistry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(RegistryRootKey)) {
        settings.ConnectionString = registry.ReadString(QStringLiteral("DataSource"));
        settings.User = registry.ReadString(QStringLiteral("User"));
    }
    if (settings.ConnectionString.isEmpty()) {
        // A connection made without a stored string opens the default file.
        settings.ConnectionString = TVardelDatabase().ConnectionString();
    }
    return settings;
}

TDataSourceSettings WithCredentialsMoved(const TDataSourceSettings& settings) {
    TDataSourceSettings moved = settings;
    QStringList kept;
    for (const QString& part : settings.ConnectionString.split(QLatin1Char(';'))) {
        const int equals = part.indexOf(QLatin1Char('='));
        const QString key = equals > 0 ? part.left(equals).trimmed().toUpper() : QString();
        const QString value = equals > 0 ? part.mid(equals + 1).trimmed() : QString();
        if (key == QLatin1String("USER ID") || key == QLatin1String("UID")) {
            moved.User = value;
        } else if (key == QLatin1String("PASSWORD") || key == QLatin1String("PWD")) {
            moved.Password = value;
        } else if (!part.trimmed().isEmpty()) {
            // Other clauses keep their own spelling and order, including parts without "=".
            kept << part;
        }
    }
    // The count catches a login clause whose value changes nothing: with "Data Source=a;PWD=" and
    // no password the fields stay equal, but one clause of two is kept, so the string is still
    // rewritten without it.
    if (moved.User != settings.User || moved.Password != settings.Password ||
        kept.size() != settings.ConnectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts).size()) {
        moved.ConnectionString = kept.join(QLatin1Char(';')) + QLatin1Char(';');
    }
    return moved;
}

bool NamesMissingSqliteFile(const QString& connectionString) {
    const QString file = SqliteFileOf(connectionString);
    return !file.isEmpty() && !QFileInfo::exists(file);
}

QString TestAndStoreDataSource(const TDataSourceSettings& settings) {
    {
        TVardelDatabase test;
        test.SetConnectionString(settings.ConnectionString);
        test.UserName = settings.User;
        test.Password = settings.Password;
        // Opening comes before any write, so a failed login leaves the stored settings as they
        // were.
        if (!test.OpenDatabase()) {
            return test.LastError;
        }
        test.Close();
    }
    TRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(RegistryRootKey, true) ||
        !registry.WriteStrings({{QStringLiteral("DataSource"), settings.ConnectionString},
                                {QStringLiteral("User"), settings.User},
                                {QStringLiteral("Password"), ScramblePassword(settings.Password)}})) {
        return QStringLiteral("The database settings could not be stored in %1").arg(RegistryFileOf(HKEY_LOCAL_MACHINE));
    }
    return QString();
}
