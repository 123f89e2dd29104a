#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"
#include "desktop/tagconfig/common/check_marks.h"

class TVardelDatabase;

// What the user properties dialog edits of one USERS row.
struct TUserRecord {
    int userId = 0;  // 0: a new user
    QString userName;
    QString password;
    QString fullName;
    QString phone;
    QString eMail;
    QString webProfile;  // empty or "(default)": no profile
    bool administrator = false;
    TDateTime expirationDate = 0;  // 0: the account does not expire
    int rootLocationId = 2;
};

// The widths of the USERS columns; the edits accept no more, so a save never fails on
// a text that does not fit.
inline constexpr int kUserNameLength = 32;
inline constexpr int kUserFullNameLength = 64;
inline constexpr int kUserPhoneLength = 32;
inline constexpr int kUserEMailLength = 64;
inline constexpr int kUserProfileLength = 64;
// USERPSW holds the scrambled form: a marker, one character per UTF-8 byte and a trailer.
inline constexpr int kUserPasswordBytes = 30;

inline const QString kDefaultWebProfile = QStringLiteral("(default)");

// The profile as stored: empty for "(default)" in any case.
QString StoredWebProfile(const QString& shown);
// A profile names a folder of the web server: only a plain name is accepted.
bool IsPlainProfileName(const QString& profile);
// "(default)" and the entries of `folder` not beginning with "." (files and folders, in
// directory order; at most a few hundred).
QStringList WebProfileChoices(const QString& folder);
// The folder of the web server's profiles beside the program.
QString WebProfilesFolder();

// Why a record cannot be saved: the control to mark and the message to show (empty
// for a mark without message).
struct TUserCheck {
    TFailedCheck failure;
    QString message;
};

// Loads, checks and saves one user. A save writes the whole row in one transaction, so a
// failure keeps the row as it was.
class TUserEditor {
public:
    explicit TUserEditor(TVardelDatabase* database) : database_(database) {}

    // False when there is no such row (or it cannot be read); the record keeps what was read.
    bool Load(int userId, TUserRecord& record) const;
    // LOCNAME of the location; empty when it cannot be read.
    QString LocationName(int locationId) const;
    // The entry checks in the dialog's order: name, password pair, password length,
    // profile, unique name. `verification` is the "Verify Password" text.
    TUserCheck Check(const TUserRecord& record, const QString& verification) const;
    // Inserts a new user (its new id written to the record) or updates the existing row.
    // False with the database's message in `error`; then nothing has changed.
    bool Save(TUserRecord& record, QString* error) const;

private:
    TVardelDatabase* database_;
};
