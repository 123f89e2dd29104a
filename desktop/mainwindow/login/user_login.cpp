/*
 * Identifies a user against the database, logs the access, judges expiry and new passwords, stores
 * passwords and remembers a user name in the registry. CheckUser fills a TUserIdentity that
 * IsExpired can then judge; CheckUser itself does not test the date, so an expired account is
 * still identified and logged. Database errors leave these functions as message text instead of
 * EDatabaseError. NewPasswordError only tests and StorePassword only writes, so a caller has to
 * run the test before storing.
 */
#include "desktop/mainwindow/login/user_login.h"

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/common/user_codes.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "platform/registry.h"

namespace {

const QString kApplicationUser = QStringLiteral("ApplicationUser");

// Runs one statement with its parameters; the message of a failure, empty on success.
template <typename Bind>
QString Execute(TVardelDatabase* database, const QString& sql, Bind bind) {
    // Declared outside the try block so that FreeQuery runs on both paths; it is still null there
    // when NewQuery itself throws.
    TADOQuery* query = nullptr;
    QString error;
    try {
        query = NewQuery(database, false);
        query->SetSQL(sql);
        bind(query->Parameters);
        query->ExecSQL();
    } catch (const EDatabaseError& e) {
        error = e.Message();
    }
    FreeQuery(database, query);
    return error;
}

}  // namespace

// Three outcomes can be told apart: userId 0 with an empty error means no match, userId 0 with a
// message means the look-up failed, and a positive userId with a message means the user is
// identified but the access log row was not written.
TUserIdentity CheckUser(TVardelDatabase* database, const QString& userName, const QString& password) {
    TUserIdentity identity;
    const QString name = userName.toUpper();
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        // A row has to match both the name and the code computed from that name, so a USERS row
        // whose name is changed without computing its code again is no longer found.
        query->SetSQL(QStringLiteral("SELECT * FROM USERS WHERE USERCODE=:userCode AND USERNAME=:userName"));
        SetQueryParam(query->Parameters, QStringLiteral("userCode"),
                      ComputeKeyedCode(name, QStringLiteral("USER"), UserCodeConstant, 8), false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("userName"), name, false, 0);
        query->Open();
        if (!query->Eof()) {
            TField* stored = query->FieldByName(QStringLiteral("USERPSW"));
            if (!stored->IsNull() && UnscramblePassword(stored->AsString()) == password) {
                identity.userId = query->FieldByName(QStringLiteral("USERID"))->AsInteger();
                identity.userRole = query->FieldByName(QStringLiteral("USERRIGHT"))->AsInteger();
                TField* expiry = query->FieldByName(QStringLiteral("EXPIRATIONDATE"));
                // For role 1 the date is not even looked at: expiry stays 0, which IsExpired takes
                // as no limit.
                if (identity.userRole != 1 && !expiry->IsNull()) {
                    identity.expiry = expiry->AsDateTime();
                }
            }
        }
        query->Close();
    } catch (const EDatabaseError& e) {
        // Discards a half-filled identity. If reading USERRIGHT or EXPIRATIONDATE throws after
        // userId was set, userId goes back to 0 and the log entry below is skipped.
        identity = TUserIdentity();
        identity.error = e.Message();
    }
    FreeQuery(database, query);
    if (identity.userId > 0) {
        // A failed insert only sets the message; the user stays identified.
        identity.error = Execute(database,
                                 QStringLiteral("INSERT INTO ACCESSLOG (USERID,TIMEOFACCESS,HOST) "
                                                "VALUES (:USERID,:TIMEOFACCESS,:HOST)"),
                                 [&](TParameters& parameters) {
                                     SetQueryParam(parameters, QStringLiteral("USERID"), identity.userId, false, 0);
                                     SetQueryParam(parameters, QStringLiteral("TIMEOFACCESS"), Now(), true, 0);
                                     SetQueryParam(parameters, QStringLiteral("HOST"), GetComputerNameText(), false,
                                                   0);
                                 });
    }
    return identity;
}

bool IsExpired(const TUserIdentity& identity, TDateTime now) {
    // The comparison is strict: an account is still valid at the exact moment of its expiry.
    return identity.expiry > 0 && now > identity.expiry;
}

QString NewPasswordError(const QString& newPassword, const QString& confirmation, int userRole,
                         const QString& newLabel, const QString& confirmLabel) {
    // The length is tested before the confirmation, so a short password that also differs from its
    // confirmation gets the length message. For role 2, 5 characters are refused and 6 go on to
    // the comparison; role 1 goes straight to the comparison.
    if (newPassword.length() <= 5 && userRole != 1) {
        return QStringLiteral("You have no permission to set your password to 5 tokens or less!");
    }
    if (newPassword != confirmation) {
        return newLabel + QStringLiteral(" and ") + confirmLabel + QStringLiteral(" are not the same!");
    }
    return QString();
}

QString StorePassword(TVardelDatabase* database, int userId, const QString& newPassword) {
    if (newPassword.isEmpty()) {
        return Execute(database, QStringLiteral("UPDATE USERS SET USERPSW='' WHERE USERID=:userID"),
                       [&](TParameters& parameters) {
                           SetQueryParam(parameters, QStringLiteral("userID"), userId, false, 0);
                       });
    }
    return Execute(database, QStringLiteral("UPDATE USERS SET USERPSW=:psw WHERE USERID=:userID"),
                   [&](TParameters& parameters) {
                       SetQueryParam(parameters, QStringLiteral("psw"), ScramblePassword(newPassword), false, 0);
                       SetQueryParam(parameters, QStringLiteral("userID"), userId, false, 0);
                   });
}

QString ReadApplicationUser() {
    qorv::platform::TRegistry registry(qorv::platform::HKEY_CURRENT_USER);
    // A key that cannot be opened reads as an empty name, so callers need no separate error path.
    if (!registry.OpenKeyReadOnly(RegistryRootKey)) {
        return QString();
    }
    return registry.ReadString(kApplicationUser);
}

void WriteApplicationUser(const QString& userName) {
    qorv::platform::TRegistry registry(qorv::platform::HKEY_CURRENT_USER);
    // When the key cannot be opened the name is dropped without a message.
    if (registry.OpenKey(RegistryRootKey, true)) {
        registry.WriteString(kApplicationUser, userName);
    }
}
