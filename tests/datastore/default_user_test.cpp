// The first administrator of a new database and the installation setting that holds
// its password.
#include <gtest/gtest.h>

#include "datastore/schema/database_check.h"
#include "datastore/schema/default_user.h"
#include "datastore/common/password_scrambling.h"
#include "datastore/common/program_names.h"
#include "datastore/schema/schema_users.h"
#include "datastore/common/user_codes.h"
#include "platform/registry.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/datastore/table_layouts.h"
#include "tests/support/test_database.h"

using namespace qorv::testing;
using qorv::platform::HKEY_LOCAL_MACHINE;
using qorv::platform::TRegistry;

namespace {

// The password setting is kept in the registry and not in the test database, so it would outlast a
// test. It is removed before and after each one, and every test starts without a password to hand
// out.
class DefaultUserTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        SetAdminPassword(QString());
    }
    void TearDown() override {
        SetAdminPassword(QString());
        DatabaseTest::TearDown();
    }

    // Empty removes the setting.
    static void SetAdminPassword(const QString& value) {
        // A failed ASSERT in here leaves just this helper: the test is marked as failed but its
        // body goes on.
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
        // The result of the deletion is not checked, as the setting may already be absent.
        if (value.isEmpty())
            registry.DeleteValue(kAdminPasswordValueName);
        else
            ASSERT_TRUE(registry.WriteString(kAdminPasswordValueName, value));
    }

    // Reads the row anew on each call, so it shows what the latest check has stored.
    QVariantMap Administrator() { return FirstRow(db, "SELECT * FROM users WHERE USERID=1"); }
};

TEST_P(DefaultUserTest, ANewDatabaseHoldsExactlyTheAdministratorWithThePasswordOfTheSetting) {
    // The umlaut and the blank have to survive the scrambling and the column unchanged.
    SetAdminPassword("Grün-Start 7");
    QString notice;
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice)) << db->LastError.toStdString();
    // An empty notice means that the administrator has a password.
    EXPECT_EQ(notice, "");

    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM users").toInt(), 1);
    const QVariantMap admin = Administrator();
    EXPECT_EQ(admin.value("USERNAME").toString(), "ADMINISTRATOR");
    EXPECT_EQ(admin.value("FULLNAME").toString(), "The user who is allowed to add, modify and delete");
    EXPECT_EQ(admin.value("USERRIGHT").toInt(), 1);
    EXPECT_EQ(admin.value("ROOTLOCID").toInt(), 2);
    // The code is computed from the user name, so it must match the name stored in the same row.
    EXPECT_EQ(admin.value("USERCODE").toInt(),
              ComputeKeyedCode("ADMINISTRATOR", "USER", UserCodeConstant, 8));
    const QString stored = admin.value("USERPSW").toString();
    EXPECT_EQ(stored.at(0).unicode(), kScrambleMarker) << "stored scrambled";
    EXPECT_EQ(UnscramblePassword(stored), "Grün-Start 7");
    EXPECT_TRUE(admin.value("EXPIRATIONDATE").isNull());
}

TEST_P(DefaultUserTest, AScrambledSettingIsStoredAsTheSamePassword) {
    // A value that is already scrambled must not be scrambled again: unscrambling the column once
    // has to give the plain text.
    SetAdminPassword(ScramblePassword("s3cret!"));
    ASSERT_TRUE(CheckUsersTable(db)) << db->LastError.toStdString();
    EXPECT_EQ(UnscramblePassword(Administrator().value("USERPSW").toString()), "s3cret!");
}

// No built-in password and no empty one: the administrator waits for the setting, and
// every check says so until the setting supplies the password.
TEST_P(DefaultUserTest, WithoutTheSettingTheAdministratorHasNoPasswordUntilTheSettingComes) {
    QString notice;
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice)) << db->LastError.toStdString();
    EXPECT_TRUE(notice.startsWith("The administrator has no password yet")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("AdminPassword")) << notice.toStdString();
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM users").toInt(), 1);
    // NULL stands for "no password yet" and is kept apart from an empty one; the later steps
    // depend on that difference.
    EXPECT_TRUE(Administrator().value("USERPSW").isNull());

    // The second check finds the user already there and must repeat the notice.
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice)) << db->LastError.toStdString();
    EXPECT_TRUE(notice.startsWith("The administrator has no password yet")) << notice.toStdString();

    SetAdminPassword("later-set");
    // The check fills in the password of the existing row, so the setting need not be there when
    // the database is created.
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice)) << db->LastError.toStdString();
    EXPECT_EQ(notice, "");
    EXPECT_EQ(UnscramblePassword(Administrator().value("USERPSW").toString()), "later-set");

    // A password the administrator chose afterwards, even the empty one, stays his.
    RunStatement(db, "UPDATE users SET USERPSW='' WHERE USERID=1");
    // USERPSW is now empty but not NULL, so the administrator no longer waits for a password and
    // this setting has no effect.
    SetAdminPassword("other");
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice)) << db->LastError.toStdString();
    EXPECT_EQ(notice, "");
    EXPECT_EQ(Administrator().value("USERPSW").toString(), "");
}

// USERPSW holds 32 characters: the marker, one per byte of the password and the trailer.
TEST_P(DefaultUserTest, APasswordTooLongForTheColumnIsRefusedWithANotice) {
    // 31 bytes plus marker and trailer make 33, one more than the column holds. The check itself
    // still succeeds, and the administrator is left without a password.
    SetAdminPassword(QString(31, 'x'));
    QString notice;
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice)) << db->LastError.toStdString();
    EXPECT_TRUE(notice.contains("longer than 30 bytes")) << notice.toStdString();
    EXPECT_TRUE(Administrator().value("USERPSW").isNull());

    // 30 + 2 = 32 just fits. The same notice variable is passed again, so the check also has to
    // empty the earlier text.
    SetAdminPassword(QString(30, 'x'));
    ASSERT_TRUE(CheckDatabase(db, nullptr, &notice)) << db->LastError.toStdString();
    EXPECT_EQ(notice, "");
    EXPECT_EQ(UnscramblePassword(Administrator().value("USERPSW").toString()), QString(30, 'x'));
}

TEST_P(DefaultUserTest, AFailingInsertLeavesItsMessageInLastError) {
    SetAdminPassword("pw123456");
    ASSERT_TRUE(CheckUsersTable(db)) << db->LastError.toStdString();
    // The unique index makes the database itself reject a second row with USERID 1, which gives a
    // reliable failure for the insert.
    RunStatement(db, "CREATE UNIQUE INDEX UserIdOnce ON users (USERID)");
    EXPECT_FALSE(InsertDefaultUser(db, 1, "ADMINISTRATOR", "again", 1));
    EXPECT_FALSE(db->LastError.isEmpty());
    // The rejected insert leaves the first administrator as the single user.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM users").toInt(), 1);
}

}  // namespace

QORV_INSTANTIATE_DATABASE_TEST(DefaultUserTest);
