/*
 * Creates the administrator's row and gives it a password taken from a machine registry setting.
 * InsertDefaultUser makes the row even when the setting is missing or too long, and
 * CompleteDefaultUserPassword fills the empty column on a later call. Each reads the setting
 * afresh and judges it with UsablePassword. Their writes go through RunStatement, which turns
 * exceptions into a negative row count and a text in LastError.
 */
#include "datastore/schema/default_user.h"

#include "datastore/sql/connection.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/common/user_codes.h"
#include "platform/registry.h"

namespace {

// USERPSW holds 32 characters: the marker, one character per byte and the trailer.
constexpr int kMaxPasswordBytes = 30;

QString NoPasswordNotice() {
    return QStringLiteral(
               "The administrator has no password yet: put it into the setting %1 under %2 of the machine "
               "registry and start the program again.")
        .arg(QLatin1String(kAdminPasswordValueName), RegistryRootKey);
}

QString TooLongNotice() {
    return QStringLiteral("The setting %1 holds a password longer than %2 bytes. ")
               .arg(QLatin1String(kAdminPasswordValueName))
               .arg(kMaxPasswordBytes) +
           NoPasswordNotice();
}

// The limit counts UTF-8 bytes, not characters: 30 plain ASCII letters fit, while 16 letters of
// two bytes each make 32 and do not.
bool UsablePassword(const QString& plain) {
    return !plain.isEmpty() && plain.toUtf8().size() <= kMaxPasswordBytes;
}

// Runs one statement with the parameters set by `bind`; the message of a failure goes
// to LastError.
template <typename Bind>
int RunStatement(TVardelDatabase* database, const QString& sql, Bind bind) {
    TADOQuery* query = nullptr;
    // Stays at -1 when something throws, so callers can tell a failure (below zero) from a
    // statement that ran but matched no row (zero).
    int rows = -1;
    try {
        query = NewQuery(database, false);
        query->SetSQL(sql);
        bind(query->Parameters);
        rows = query->ExecSQL();
    } catch (const EDatabaseError& error) {
        database->LastError = error.Message();
    } catch (const std::exception& error) {
        database->LastError = QString::fromLocal8Bit(error.what());
    }
    FreeQuery(database, query);
    return rows;
}

}  // namespace

QString InitialAdminPassword() {
    qorv::platform::TRegistry registry(qorv::platform::HKEY_LOCAL_MACHINE);
    // A key that cannot be opened looks the same to the callers as a setting left empty: no
    // password.
    if (!registry.OpenKeyReadOnly(RegistryRootKey))
        return QString();
    return UnscramblePassword(registry.ReadString(QLatin1String(kAdminPasswordValueName)));
}

bool InsertDefaultUser(TVardelDatabase* database, int userId, const QString& userName,
                       const QString& fullName, int userRight) {
    const QString password = InitialAdminPassword();
    // Decided once and used for both the statement text and the binding, so :USERPSW is bound
    // exactly when the statement contains it.
    const bool withPassword = UsablePassword(password);
    QString sql = QStringLiteral("INSERT INTO USERS (USERID,USERCODE,USERNAME,FULLNAME,USERRIGHT,ROOTLOCID");
    sql += withPassword
               ? QStringLiteral(
                     ",USERPSW) VALUES (:USERID,:USERCODE,:USERNAME,:FULLNAME,:USERRIGHT,"
                     ":ROOTLOCID,:USERPSW)")
               : QStringLiteral(") VALUES (:USERID,:USERCODE,:USERNAME,:FULLNAME,:USERRIGHT,:ROOTLOCID)");
    const int rows = RunStatement(database, sql, [&](TParameters& parameters) {
        SetQueryParam(parameters, "USERID", userId, false, 0);
        // The code is computed from the user name, so it must be given the same name that is
        // stored in USERNAME below.
        SetQueryParam(parameters, "USERCODE", ComputeKeyedCode(userName, "USER", UserCodeConstant, 8), false,
                      0);
        SetQueryParam(parameters, "USERNAME", userName, false, 0);
        SetQueryParam(parameters, "FULLNAME", fullName, false, 0);
        SetQueryParam(parameters, "USERRIGHT", userRight, false, 0);
        SetQueryParam(parameters, "ROOTLOCID", 2, false, 0);
        if (withPassword)
            SetQueryParam(parameters, "USERPSW", ScramblePassword(password), false, 0);
    });
    // RunStatement has already put the reason in LastError, which must not be replaced by the
    // password notice.
    if (rows < 0)
        return false;
    // The row exists at this point, yet the result is false so that the notice gets attention. A
    // 40-byte setting gives the text about the length, an empty one the text about the missing
    // password.
    if (!withPassword) {
        database->LastError = password.isEmpty() ? NoPasswordNotice() : TooLongNotice();
        return false;
    }
    return true;
}

QString CompleteDefaultUserPassword(TVardelDatabase* database) {
    const QString password = InitialAdminPassword();
    // Shared by the update and the query below. The NULL test keeps a password that is already
    // stored from being overwritten by the setting.
    const QString waiting = QStringLiteral(" WHERE USERID=%1 AND USERPSW IS NULL").arg(kDefaultUserId);
    if (UsablePassword(password)) {
        // Zero rows also end quietly: either the user already has a password or there is no such
        // user, and neither calls for a notice.
        const int rows = RunStatement(
            database, "UPDATE USERS SET USERPSW=:USERPSW" + waiting, [&](TParameters& parameters) {
                SetQueryParam(parameters, "USERPSW", ScramblePassword(password), false, 0);
            });
        // When the update fails the administrator still waits, which is reported below.
        if (rows >= 0)
            return QString();
    }
    // Reached when the setting is unusable or the update failed. The query finds out whether the
    // administrator is really waiting, so a bad setting is not reported once a password is stored.
    TADOQuery* query = nullptr;
    bool pending = false;
    try {
        query = NewQuery(database, true);
        query->SetSQL("SELECT USERID FROM USERS" + waiting);
        query->Open();
        pending = !query->Eof();
    } catch (const std::exception&) {
        // No users table to look at: nothing to report.
    }
    FreeQuery(database, query);
    if (!pending)
        return QString();
    // A usable password at this point means that its update failed, and it gets the same notice as
    // a missing one. The text about the length is left for a setting that is not empty but over 30
    // bytes.
    return UsablePassword(password) || password.isEmpty() ? NoPasswordNotice() : TooLongNotice();
}
