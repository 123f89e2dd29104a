// qorvLumetraxPrepareDb: creates or upgrades the database that the registry names (by
// default the embedded SQLite file beside the programs) with the data store's check
// routine, the same the desktop program runs at every start. A new database's first
// administrator gets the password from QORV_ADMIN_PASSWORD or, when that is not set,
// from a prompt; it passes through the registry value AdminPassword, scrambled, which
// is removed again once the database holds it.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>

#include "datastore/sql/query.h"
#include "datastore/schema/default_user.h"
#include "datastore/sql/connection.h"
#include "datastore/schema/database_check.h"
#include "datastore/schema/schema_locations.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace {

const QString kAdminPasswordValue = QStringLiteral("AdminPassword");

QString AskPassword() {
    if (!::isatty(STDIN_FILENO)) {
        return {};
    }
    std::cerr << "Password of the first administrator (ADMINISTRATOR): " << std::flush;
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    std::string line;
    std::getline(std::cin, line);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << std::endl;
    return QString::fromStdString(line);
}

bool WriteAdminPassword(const QString& password) {
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    return registry.OpenKey(RegistryRootKey, true) &&
           registry.WriteString(kAdminPasswordValue, ScramblePassword(password));
}

void ForgetAdminPassword() {
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(RegistryRootKey, false)) {
        registry.DeleteValue(kAdminPasswordValue);
    }
}

// The password waits in the registry only while the tool runs: it is removed on every
// way out, also when the database cannot be opened.
struct TAdminPasswordGuard {
    ~TAdminPasswordGuard() { ForgetAdminPassword(); }
};

// Whether the database's first administrator has a password already (then the one given
// to this tool is not used). False also when the users table does not exist yet.
bool AdministratorHasPassword(TVardelDatabase& connection) {
    TADOQuery* query = nullptr;
    bool has = false;
    try {
        query = NewQuery(&connection, true);
        query->SetSQL(QStringLiteral("SELECT USERPSW FROM USERS WHERE USERID=%1").arg(kDefaultUserId));
        query->Open();
        has = !query->Eof() && !query->Fields(0)->AsString().isEmpty();
    } catch (...) {
    }
    FreeQuery(&connection, query);
    return has;
}

}  // namespace

int main(int argc, char** argv) {
    qorv::platform::UseCachedTimeZone();
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    InitRegistryAndServiceNames();
    // The database is made here as the desktop program would make it at its first start:
    // the root location takes that program's name as its code, not this tool's.
    SetRootLocationProgram(BaseName);
    TAdminPasswordGuard passwordGuard;

    TVardelDatabase connection;
    // A new SQLite file needs its folder, wherever the data source puts it.
    const QString file = SqliteFileOf(connection.ConnectionString());
    if (!file.isEmpty()) {
        // A folder made here for the file is its owner's only, as the file is.
        const QString folder = QFileInfo(file).absolutePath();
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder)) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    QString password = qEnvironmentVariable("QORV_ADMIN_PASSWORD");
    if (password.isEmpty()) {
        password = AskPassword();
    }
    if (!password.isEmpty() && !WriteAdminPassword(password)) {
        std::cerr << "Cannot write the registry file "
                  << qPrintable(qorv::platform::RegistryFileOf(qorv::platform::HKEY_LOCAL_MACHINE))
                  << std::endl;
        return 1;
    }

    if (!connection.OpenDatabase()) {
        std::cerr << qPrintable(connection.LastError) << std::endl;
        return 1;
    }
    const bool passwordKept = !password.isEmpty() && AdministratorHasPassword(connection);
    QString notice;
    const bool checked = CheckDatabase(&connection, nullptr, &notice);
    if (!checked) {
        std::cerr << qPrintable(connection.LastError) << std::endl;
        return 1;
    }
    std::cout << "Database ready: " << qPrintable(MaskedConnectionString(connection.ConnectionString())) << std::endl;
    if (!notice.isEmpty()) {
        std::cout << qPrintable(notice) << std::endl;
    }
    if (passwordKept) {
        std::cout << "The administrator's password was kept: the database has one already, and the password "
                     "given here only sets the first one of a new database."
                  << std::endl;
    }
    return 0;
}
