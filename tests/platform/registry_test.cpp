/*
 * Runs TRegistry against files under the test root, one file for each root key. A TRegistry object
 * holds a root key and a currently open key, and values and subkeys are reached through that open
 * key, so the tests call OpenKey or OpenKeyReadOnly before they use them. Tests on the same root
 * key share its file, which is why they work under different key paths. The test of the
 * hand-written section replaces the whole HKEY_LOCAL_MACHINE file first and then counts sections
 * in the raw bytes.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/paths.h"
#include "tests/support/test_environment.h"

using namespace qorv::platform;

TEST(TRegistry, HivesLiveInTheOverriddenFolders) {
    EXPECT_TRUE(RegistryFileOf(HKEY_LOCAL_MACHINE).startsWith(qorv::testing::TestRoot()));
    EXPECT_TRUE(RegistryFileOf(HKEY_CURRENT_USER).startsWith(qorv::testing::TestRoot()));
    EXPECT_NE(RegistryFileOf(HKEY_LOCAL_MACHINE), RegistryFileOf(HKEY_CURRENT_USER));
}

TEST(TRegistry, KeysOpenCreateAndListSubkeys) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    // With false the call must not create the key, so this fails as long as nothing has written
    // below Keys yet.
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("\\Software\\Test\\Keys"), false));
    ASSERT_TRUE(
        registry.OpenKey(QStringLiteral("\\Software\\Test\\Keys\\Services\\qorvLumetraxAlarm"), true));
    registry.CloseKey();
    ASSERT_TRUE(
        registry.OpenKey(QStringLiteral("\\Software\\Test\\Keys\\Services\\QORVDataCollector"), true));
    registry.CloseKey();
    // Keys was not created by itself, it exists through the two keys below it, and the lower-case
    // path must still find it.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\software\\test\\keys"), false));
    EXPECT_EQ(registry.GetKeyNames(), QStringList{"Services"});
    // Without a leading backslash the name is taken relative to the open key.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Services"), false));
    // The names keep their case and the order of creation; sorting, with or without case, would
    // put QORVDataCollector first.
    EXPECT_EQ(registry.GetKeyNames(), (QStringList{"qorvLumetraxAlarm", "QORVDataCollector"}));
    EXPECT_TRUE(registry.DeleteKey(QStringLiteral("qorvLumetraxAlarm")));
    EXPECT_EQ(registry.GetKeyNames(), QStringList{"QORVDataCollector"});
}

TEST(TRegistry, ValuesKeepTheirTypes) {
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Test\\Values"), true));
    registry.WriteString(QStringLiteral("Text"), QStringLiteral("dword:looks like a number"));
    registry.WriteInteger(QStringLiteral("Number"), -2);
    registry.WriteString(QStringLiteral("Plain"), QStringLiteral("Provider=SQLite;Data Source=a,b"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Text")), QStringLiteral("dword:looks like a number"));
    // The value holds text, so the integer read gives the default 5 instead of parsing what
    // follows the prefix.
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("Text"), 5), 5);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("number"), 0), -2);
    EXPECT_EQ(registry.ReadString(QStringLiteral("Plain")),
              QStringLiteral("Provider=SQLite;Data Source=a,b"));
    // A missing value reads like an empty one; ValueExists tells them apart.
    EXPECT_EQ(registry.ReadString(QStringLiteral("Missing")), QString());
    EXPECT_TRUE(registry.ValueExists(QStringLiteral("PLAIN")));
    EXPECT_TRUE(registry.DeleteValue(QStringLiteral("Plain")));
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("Plain")));
    EXPECT_EQ(QFile::permissions(RegistryFileOf(HKEY_CURRENT_USER)) & (QFile::ReadGroup | QFile::ReadOther),
              0);
}

// README and DESIGN name the key with a leading backslash; a file written by hand that
// way is read and written in place.
TEST(TRegistry, ASectionWrittenWithALeadingBackslashIsTheSameKey) {
    QFile file(RegistryFileOf(HKEY_LOCAL_MACHINE));
    // Truncating drops the keys that earlier tests stored in this file, and the count of one "["
    // below depends on that.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The value itself contains "=", so the name must end at the first one.
    file.write("[\\Software\\QORV\\Handwritten]\nDataSource=Provider=SQLite;Data Source=/srv/db.db\n");
    file.close();

    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKeyReadOnly(QStringLiteral("\\Software\\QORV\\Handwritten")));
    EXPECT_EQ(registry.ReadString(QStringLiteral("DataSource")),
              QStringLiteral("Provider=SQLite;Data Source=/srv/db.db"));
    EXPECT_TRUE(registry.ValueExists(QStringLiteral("DataSource")));
    EXPECT_EQ(registry.GetValueNames().size(), 1);
    ASSERT_TRUE(registry.WriteString(QStringLiteral("User"), QStringLiteral("ann")));
    EXPECT_EQ(registry.ReadString(QStringLiteral("User")), QStringLiteral("ann"));
    // The raw bytes are read because TRegistry would not show whether the write had added a second
    // section.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.count("[\\Software\\QORV\\Handwritten]"), 1);
    EXPECT_EQ(written.count("["), 1);  // no second section of the same key
}

// Several values in one update of the file, each encoded as WriteString does.
TEST(TRegistry, WriteStringsStoresEveryValueAsWriteStringWould) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Test\\Together"), true));
    // The empty User must still be stored as a value, and the Password must stay text although it
    // looks like an encoded number.
    ASSERT_TRUE(registry.WriteStrings({{QStringLiteral("DataSource"), QStringLiteral("Provider=SQLite;Data Source=x")},
                                       {QStringLiteral("User"), QString()},
                                       {QStringLiteral("Password"), QStringLiteral("dword:0000002a")}}));
    EXPECT_EQ(registry.ReadString(QStringLiteral("DataSource")), QStringLiteral("Provider=SQLite;Data Source=x"));
    EXPECT_TRUE(registry.ValueExists(QStringLiteral("User")));
    EXPECT_EQ(registry.ReadString(QStringLiteral("User")), QString());
    EXPECT_EQ(registry.ReadString(QStringLiteral("Password")), QStringLiteral("dword:0000002a"));
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("Password"), 5), 5);
}
