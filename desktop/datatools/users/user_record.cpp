/*
 * Loads, checks and saves one row of the users table and supplies the list of web profiles to
 * choose from. Load and Save mirror each other: the password is unscrambled on the way in and
 * scrambled on the way out, and empty optional texts are stored as NULL or left out. Save repeats
 * none of the tests in Check, so callers have to run Check first. Insert and update share
 * BindUserRow, so a new column has to be added there as well as in both statements.
 */
#include "desktop/datatools/users/user_record.h"

#include <QDir>
#include <QDirIterator>
#include <QVariant>
#include <exception>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/common/user_codes.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"
#include "platform/paths.h"

namespace {

// A folder listing stays short whatever lies in the folder.
constexpr int kMaxProfileChoices = 500;

QVariant UserTextOrNull(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

void SetUserParam(TADOQuery& query, const char* name, const QVariant& value, bool isDate = false) {
    SetQueryParam(query.Parameters, QString::fromLatin1(name), value, isDate, 0);
}

// Every column the row gets; the optional ones as NULL when empty.
void BindUserRow(TADOQuery& query, int userId, const TUserRecord& record) {
    // Name and code are both made from the upper-case form, so a rename has to write the two
    // together.
    const QString name = record.userName.toUpper();
    SetUserParam(query, "userID", userId);
    SetUserParam(query, "userName", name);
    SetUserParam(query, "userCode", ComputeKeyedCode(name, QStringLiteral("USER"), UserCodeConstant, 8));
    SetUserParam(query, "userRight", record.administrator ? 1 : 0);
    SetUserParam(query, "rootLocID", record.rootLocationId);
    SetUserParam(query, "fullName", UserTextOrNull(record.fullName));
    SetUserParam(query, "webprofile", UserTextOrNull(StoredWebProfile(record.webProfile)));
    SetUserParam(query, "phone", UserTextOrNull(record.phone));
    SetUserParam(query, "eMail", UserTextOrNull(record.eMail));
    SetUserParam(query, "expirationDate", record.expirationDate, true);
    // A missing password is stored as NULL and not as the scrambled form of an empty text.
    SetUserParam(query, "userPsw",
                 record.password.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                           : QVariant(ScramblePassword(record.password)));
}

// The columns of a new row: the optional ones only when they hold something.
void InsertUserRow(TVardelDatabase* database, int userId, const TUserRecord& record) {
    QString columns = QStringLiteral("userID,userName,userCode,userRight,expirationDate,rootLocID");
    QString values = QStringLiteral(":userID,:userName,:userCode,:userRight,:expirationDate,:rootLocID");
    // Column and parameter share one name, so both lists grow in step: a given phone adds ",phone"
    // to one and ",:phone" to the other. The names are fixed literals; what the user typed travels
    // as parameters.
    const auto addColumn = [&](bool given, const char* column) {
        if (given) {
            columns += QLatin1Char(',') + QLatin1String(column);
            values += QStringLiteral(",:") + QLatin1String(column);
        }
    };
    addColumn(!record.password.isEmpty(), "userPsw");
    addColumn(!record.fullName.isEmpty(), "fullName");
    addColumn(!record.phone.isEmpty(), "phone");
    addColumn(!StoredWebProfile(record.webProfile).isEmpty(), "webprofile");
    addColumn(!record.eMail.isEmpty(), "eMail");
    TADOQuery query(database);
    query.SetSQL(QStringLiteral("INSERT INTO users(") + columns + QStringLiteral(")"));
    query.AddSQL(QStringLiteral("VALUES(") + values + QStringLiteral(")"));
    // The values are all set, also those whose column was left out above, so SetQueryParam has to
    // put up with names the statement does not contain.
    BindUserRow(query, userId, record);
    query.ExecSQL();
}

// Writes every column the insert would, so nothing of the old row lingers; the number
// of rows changed.
int UpdateUserRow(TVardelDatabase* database, int userId, const TUserRecord& record) {
    TADOQuery query(database);
    query.SetSQL(QStringLiteral(
        "UPDATE users SET userName=:userName, userCode=:userCode, userRight=:userRight, "
        "expirationDate=:expirationDate, rootLocID=:rootLocID, userPsw=:userPsw, fullName=:fullName, "
        "phone=:phone, webprofile=:webprofile, eMail=:eMail WHERE userID=:userID"));
    BindUserRow(query, userId, record);
    // Save takes 0 to mean that the row is gone and inserts it.
    return query.ExecSQL();
}

}  // namespace

QString StoredWebProfile(const QString& shown) {
    return shown.compare(kDefaultWebProfile, Qt::CaseInsensitive) == 0 ? QString() : shown;
}

bool IsPlainProfileName(const QString& profile) {
    // The test for ".." looks anywhere in the name, so "a..b" is refused too. An empty text
    // passes, as it must, because "(default)" is stored as one.
    return !profile.contains(QLatin1Char('/')) && !profile.contains(QLatin1Char('\\')) &&
           !profile.contains(QLatin1String(".."));
}

QStringList WebProfileChoices(const QString& folder) {
    QStringList choices{kDefaultWebProfile};
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The list starts with "(default)" and its size is tested before adding, so it ends at 501
    // entries at most: the default and 500 names. Skipped names beginning with a dot do not count,
    // and a missing folder leaves just the default.
    while (entries.hasNext() && choices.size() <= kMaxProfileChoices) {
        entries.next();
        const QString name = entries.fileName();
        if (!name.startsWith(QLatin1Char('.'))) {
            choices << name;
        }
    }
    return choices;
}

QString WebProfilesFolder() {
    return qorv::platform::ProgramFolder() + QStringLiteral("/webdata/profiles");
}

bool TUserEditor::Load(int userId, TUserRecord& record) const {
    // Set before any return, so the record carries the requested id even when no row is read.
    record.userId = userId;
    if (userId <= 0) {
        return false;
    }
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT * FROM users WHERE userID=:userID"));
        SetUserParam(query, "userID", userId);
        query.Open();
        if (query.Eof()) {
            return false;
        }
        const auto text = [&](const char* column) { return query.FieldByName(QLatin1String(column))->AsString(); };
        record.userName = text("USERNAME");
        record.password = UnscramblePassword(text("USERPSW"));
        TField* expiry = query.FieldByName(QStringLiteral("EXPIRATIONDATE"));
        record.expirationDate = expiry->IsNull() ? 0 : expiry->AsDateTime();
        record.fullName = text("FULLNAME");
        record.administrator = query.FieldByName(QStringLiteral("USERRIGHT"))->AsInteger() != 0;
        record.webProfile = text("WEBPROFILE");
        record.phone = text("PHONE");
        record.eMail = text("EMAIL");
        TField* root = query.FieldByName(QStringLiteral("ROOTLOCID"));
        // Without a stored root location the record's preset stays, which is 2 in a fresh
        // TUserRecord.
        if (!root->IsNull()) {
            record.rootLocationId = root->AsInteger();
        }
        return true;
    } catch (const std::exception&) {
        return false;  // what was read stays
    }
}

QString TUserEditor::LocationName(int locationId) const {
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT LOCNAME FROM LOCATIONS WHERE LOCID=:locID"));
        SetUserParam(query, "locID", locationId);
        query.Open();
        return query.Eof() ? QString() : query.Fields(0)->AsString();
    } catch (const std::exception&) {
        return QString();
    }
}

// The first failure ends the checks, and the one that needs the database comes last. An empty
// result means that no check failed.
TUserCheck TUserEditor::Check(const TUserRecord& record, const QString& verification) const {
    if (record.userName.isEmpty()) {
        return {{QString(), QStringLiteral("nameEdit")}, QString()};
    }
    if (record.password != verification) {
        return {{QString(), QStringLiteral("pswEdit")},
                QStringLiteral("Password and Verify Password are not the same!")};
    }
    // Bytes count here, not characters: sixteen "ä" take 32 bytes in UTF-8 and exceed the limit of
    // 30, though a limit of 30 characters would let them in.
    if (record.password.toUtf8().size() > kUserPasswordBytes) {
        return {{QString(), QStringLiteral("pswEdit")},
                QStringLiteral("The password may hold at most %1 bytes!").arg(kUserPasswordBytes)};
    }
    if (!IsPlainProfileName(StoredWebProfile(record.webProfile))) {
        return {{QString(), QStringLiteral("profileBox")},
                QStringLiteral("A web profile is a plain name without \"/\", \"\\\" or \"..\"!")};
    }
    int existing = 0;
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT USERID FROM users WHERE userName=:userName"));
        // Names are stored in upper case, so "anna" has to be looked up as "ANNA".
        SetUserParam(query, "userName", record.userName.toUpper());
        query.Open();
        existing = query.Eof() ? 0 : query.Fields(0)->AsInteger();
    } catch (const std::exception&) {
        existing = 0;  // a failing look-up counts as none found; the save still meets the index
    }
    // Finding the user's own row is no clash: user 7 saved under an unchanged name finds 7. A new
    // user has id 0, so a hit on any positive id is refused.
    if (existing > 0 && existing != record.userId) {
        return {{QString(), QStringLiteral("nameEdit")}, QStringLiteral("User name must be unique!")};
    }
    return {};
}

bool TUserEditor::Save(TUserRecord& record, QString* error) const {
    // The id is kept in a local until the commit has succeeded, so a failure leaves the record as
    // it came: a new user stays at 0 and the next attempt inserts again.
    int id = record.userId;
    try {
        TWriteTransaction transaction(database_);
        if (id > 0) {
            // A row deleted meanwhile is written again under its id.
            if (UpdateUserRow(database_, id, record) == 0) {
                InsertUserRow(database_, id, record);
            }
        } else {
            // InsertWithNewId hands the callback the id to use, and the insert runs inside the
            // transaction opened above.
            id = InsertWithNewId(database_, QStringLiteral("users"), QStringLiteral("USERID"),
                                 [&](int newId) { InsertUserRow(database_, newId, record); });
        }
        transaction.Commit();
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    record.userId = id;
    return true;
}
