/*
 * Checks user identification, the rules for new passwords and the login dialog against a small set
 * of accounts. SetUp creates users that differ in role, expiry and stored password; the tests then
 * call the login functions directly or drive the dialog through its fields and buttons. The dialog
 * reports through two integers owned by the caller, where a user id of 0 means that nobody is
 * logged in. Messages and nested dialogs go to a scripted user interface, so a nested dialog's
 * handler has to be queued before the click that opens it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/common/utilities.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/query.h"
#include "desktop/mainwindow/forms/login_dialog.h"
#include "desktop/mainwindow/login/user_login.h"
#include "desktop/mainwindow/startup/command_line_arguments.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::AddDesktopUser;

class LoginTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        InitRegistryAndServiceNames();
        // Clears the remembered user name, on which the dialog's first suggestion depends.
        WriteApplicationUser(QString());
        // The USERS table must be in order before accounts can be added, so a failure here stops
        // the test.
        ASSERT_TRUE(CheckDatabase(db)) << db->LastError.toStdString();
        const QString pw = QStringLiteral("Secret7");
        AddDesktopUser(db, 10, QStringLiteral("ANN"), &pw, 2);
        // Role 1 is the administrator and role 2 an ordinary user. BOSS and OLD have both expired,
        // which shows that only the role makes the difference.
        AddDesktopUser(db, 11, QStringLiteral("BOSS"), &pw, 1, Today() - 30);
        AddDesktopUser(db, 12, QStringLiteral("OLD"), &pw, 2, Today() - 1);
        // A null pointer stores no password at all, while the pointer to an empty string below
        // stores an empty one. The two accounts must behave differently at login.
        AddDesktopUser(db, 13, QStringLiteral("NOPASS"), nullptr, 1);
        const QString empty;
        AddDesktopUser(db, 14, QStringLiteral("OPEN"), &empty, 2);
    }

    int Count(const QString& sql) {
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0)->AsInteger();
    }
    // Returns a marker for NULL, so a missing password cannot be confused with an empty one.
    QString StoredPassword(int userId) {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("SELECT USERPSW FROM USERS WHERE USERID=%1").arg(userId));
        query.Open();
        return query.Fields(0)->IsNull() ? QStringLiteral("<null>") : query.Fields(0)->AsString();
    }
};

TEST_P(LoginTest, IdentifiesByUpperCasedNameAndExactPassword) {
    const struct {
        const char* name;
        const char* password;
        int userId;
        bool expired;
    } cases[] = {
        {"ann", "Secret7", 10, false},     // typed in lower case
        {"ANN", "secret7", 0, false},      // case of the password counts
        {"nobody", "Secret7", 0, false},
        {"boss", "Secret7", 11, false},    // an administrator's past expiry does not count
        {"old", "Secret7", 12, true},      // expired yesterday
        {"nopass", "", 0, false},          // no stored password: never
        {"open", "", 14, false},           // the empty password stored on purpose
    };
    int identified = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TUserIdentity identity =
            CheckUser(db, QString::fromLatin1(c.name), QString::fromLatin1(c.password));
        EXPECT_EQ(identity.userId, c.userId);
        // Expiry does not prevent identification: OLD still gets its id 12, and the caller has to
        // ask IsExpired separately.
        EXPECT_EQ(IsExpired(identity, Now()), c.expired);
        EXPECT_TRUE(identity.error.isEmpty());
        // Adds 1 for each recognised user. That makes 4 here, for ids 10, 11, 12 and 14, and the
        // access log must hold as many rows.
        identified += identity.userId > 0;
    }
    // One access-log row per identification, with this computer's name.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ACCESSLOG"), identified);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ACCESSLOG WHERE HOST='%1'").arg(GetComputerNameText())),
              identified);
}

TEST_P(LoginTest, PasswordRules) {
    const QString a = QStringLiteral("New password"), b = QStringLiteral("Confirm password");
    // Role 2 needs at least six characters: five are refused here and six accepted below. Role 1
    // may even leave the password empty.
    EXPECT_EQ(NewPasswordError("abcde", "abcde", 2, a, b),
              "You have no permission to set your password to 5 tokens or less!");
    EXPECT_EQ(NewPasswordError("abcdef", "abcdef", 2, a, b), "");
    EXPECT_EQ(NewPasswordError("abcdef", "abcdeF", 2, a, b), "New password and Confirm password are not the same!");
    EXPECT_EQ(NewPasswordError("", "", 1, a, b), "");

    // An empty result means success, for StorePassword as for NewPasswordError.
    EXPECT_EQ(StorePassword(db, 10, QStringLiteral("abcdef")), "");
    EXPECT_EQ(UnscramblePassword(StoredPassword(10)), "abcdef");
    EXPECT_NE(StoredPassword(10), "abcdef");
    // A null QString is stored as an empty string and not as NULL, so the user can still log in
    // with an empty password.
    EXPECT_EQ(StorePassword(db, 11, QString()), "");
    EXPECT_EQ(StoredPassword(11), "");
    EXPECT_EQ(CheckUser(db, "boss", "").userId, 11);
}

TEST_P(LoginTest, DialogLogsInChangesThePasswordAndLogsInAgain) {
    qorv::testing::TScriptedUi ui;
    const TCommandLineArguments noUser;
    int userId = 0, role = 0;
    {
        TloginDlg dialog(nullptr, db, &noUser, &userId, &role, false);
        qorv::testing::ShowAndSettle(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Login to QORV-Lumetrax");
        EXPECT_EQ(dialog.Edit1->text(), "Administrator");  // nothing remembered yet
        EXPECT_TRUE(dialog.ChangeBtn->isVisible());
        dialog.Edit1->setText("ann");
        dialog.Edit2->setText("wrong");
        dialog.OKBtn->click();
        EXPECT_EQ(ui.messages, QStringList{"Invalid Password!"});
        EXPECT_FALSE(dialog.result() == QDialog::Accepted);

        dialog.Edit2->setText("Secret7");
        // The change dialog is the same class in another mode, with the new password in Edit1 and
        // its confirmation in Edit2. The refused first try leaves it open, so the second is typed
        // into the same dialog.
        ui.dialogs.push_back([](QDialog& d) {
            auto& change = static_cast<TloginDlg&>(d);
            qorv::testing::ShowAndSettle(change);
            EXPECT_EQ(change.windowTitle(), "Change Password");
            change.Edit1->setText("short");
            change.Edit2->setText("short");
            change.OKBtn->click();
            change.Edit1->setText("longer-one");
            change.Edit2->setText("longer-one");
            change.OKBtn->click();
            return change.result();
        });
        // The button first checks the name and password typed in the login dialog. After a
        // successful change that dialog accepts as well, with no click on OK.
        dialog.ChangeBtn->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(userId, 10);
        EXPECT_EQ(ui.messages.last(), "You have no permission to set your password to 5 tokens or less!");
    }
    ui.messages.clear();
    {
        // Reset so that the 10 expected below can only come from this login.
        userId = 0;
        TloginDlg dialog(nullptr, db, &noUser, &userId, &role, false);
        qorv::testing::ShowAndSettle(dialog);
        dialog.Edit1->setText("ann");
        dialog.Edit2->setText("longer-one");
        dialog.OKBtn->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(userId, 10);
        EXPECT_TRUE(ui.messages.isEmpty());
    }
    // The name of the last login by OK is offered next time.
    TloginDlg next(nullptr, db, &noUser, &userId, &role, false);
    qorv::testing::ShowAndSettle(next);
    // The name comes back as it was typed, not in the capitals of the stored account.
    EXPECT_EQ(next.Edit1->text(), "ann");
}

TEST_P(LoginTest, AutomaticLoginFromTheCommandLine) {
    qorv::testing::TScriptedUi ui;
    int userId = 0, role = 0;
    const TCommandLineArguments good(QStringLiteral("USER=ann&PASSWORD=Secret7"));
    TloginDlg ok(nullptr, db, &good, &userId, &role, false);
    // Nothing is clicked here: the dialog logs in with the command-line values and closes by
    // itself.
    qorv::testing::RunUntilClosed()(ok);
    EXPECT_EQ(ok.result(), QDialog::Accepted);
    EXPECT_EQ(userId, 10);
    EXPECT_EQ(role, 2);

    // A wrong password leaves the dialog open, both fields filled, without a message.
    const TCommandLineArguments wrong(QStringLiteral("USER=ann&PASSWORD=nope"));
    TloginDlg stays(nullptr, db, &wrong, &userId, &role, false);
    qorv::testing::ShowAndSettle(stays);
    EXPECT_NE(stays.result(), QDialog::Accepted);
    EXPECT_TRUE(stays.isVisible());
    EXPECT_EQ(stays.Edit1->text(), "ann");
    EXPECT_EQ(stays.Edit2->text(), "nope");
    // The failed login has cleared the id 10 left by the successful one before it.
    EXPECT_EQ(userId, 0);

    const TCommandLineArguments expired(QStringLiteral("USER=old&PASSWORD=Secret7"));
    TloginDlg refused(nullptr, db, &expired, &userId, &role, false);
    qorv::testing::ShowAndSettle(refused);
    EXPECT_NE(refused.result(), QDialog::Accepted);
    // The list holds this message alone, which also confirms that the wrong password above added
    // none.
    EXPECT_EQ(ui.messages, QStringList{"Account expired!"});
}

TEST_P(LoginTest, ChangeDataSourceClosesTheConnection) {
    qorv::testing::TScriptedUi ui;
    int userId = 0, role = 0;
    const TCommandLineArguments noUser;
    TloginDlg dialog(nullptr, db, &noUser, &userId, &role, false);
    qorv::testing::ShowAndSettle(dialog);
    dialog.connectionBtn->click();
    // The dialog is accepted here although nobody logged in, so a caller must look at the user id
    // as well as the result.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(userId, 0);
}

QORV_INSTANTIATE_DATABASE_TEST(LoginTest);

}  // namespace
