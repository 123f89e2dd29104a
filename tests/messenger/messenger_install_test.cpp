/*
 * Checks how two registry keys decide whether the messenger counts as installed and which version
 * an API handle reports. The tests write their state under HKEY_LOCAL_MACHINE and then ask the
 * public functions, with HandleVersion opening and closing a handle for each reading. The first
 * installation test needs both keys to be absent when it starts.
 */
#include "messenger/messenger_install.h"

#include <gtest/gtest.h>

#include "messenger/qorvmsgr.h"
#include "platform/registry.h"
#include "tests/support/test_messenger.h"

using namespace qorv::messenger;
using qorv::platform::HKEY_LOCAL_MACHINE;
using qorv::platform::TRegistry;
using qorv::testing::TestMessenger;

namespace {

// A null version creates the key without a Version value. A failed ASSERT_TRUE returns from this
// helper alone, so the calling test runs on.
void WriteVersion(const QString& key, const QString& version) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(QLatin1Char('\\') + key, true));
    if (!version.isNull()) {
        registry.WriteString(QStringLiteral("Version"), version);
    }
}

// The version an API handle gets, or -1.-1 when no handle was made.
std::pair<int, int> HandleVersion() {
    MESSENGERAPIHANDLE* handle = nullptr;
    if (_InitializeMessengerApi(&handle, "app") != 0) {
        return {-1, -1};
    }
    // Copied before the terminate call, because the handle must not be read after it.
    const std::pair<int, int> version{handle->majorVersion, handle->minorVersion};
    _TerminateMessengerApi(handle);
    return version;
}

}  // namespace

// Each part takes its leading number and drops the rest: " 4. 7x" gives 4 and 7, while "v4.7" has
// no leading digit and gives major 0. A number too large for an int stops at 2147483647.
TEST(ParseMessengerVersion, ReadsMajorAndMinorAsAtolDoes) {
    const struct {
        const char* text;
        int major;
        int minor;
    } cases[] = {
        {"4.7", 4, 7},
        {"5.0", 5, 0},
        {"4.6", 4, 6},
        {"", 0, 0},
        {"5", 5, 0},
        {" 4. 7x", 4, 7},
        {"v4.7", 0, 7},
        {"10.12.3", 10, 12},
        {"-1.+5", -1, 5},
        {"4.", 4, 0},
        {"99999999999.1", 2147483647, 1},
    };
    for (const auto& c : cases) {
        const TMessengerVersion version = ParseMessengerVersion(c.text);
        EXPECT_EQ(version.major, c.major) << c.text;
        EXPECT_EQ(version.minor, c.minor) << c.text;
    }
}

TEST(MessengerInstallation, NeitherKeyMeansNotInstalled) {
    EXPECT_EQ(_IsMessengerInstalled(), 0);
    // Starts non-null, so the check below shows that a failed call clears the pointer.
    MESSENGERAPIHANDLE* handle = reinterpret_cast<MESSENGERAPIHANDLE*>(0x1);
    EXPECT_EQ(_InitializeMessengerApi(&handle, "app"), 9);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(MessengerKeyExists(QString()));
}

TEST(MessengerInstallation, EitherKeyInstallsAndTheOwnKeyGivesTheVersion) {
    WriteVersion(kOldMessengerKey, QStringLiteral("4.6"));
    EXPECT_EQ(_IsMessengerInstalled(), 1);
    EXPECT_EQ(HandleVersion(), std::make_pair(4, 6));

    WriteVersion(kMessengerKey, QStringLiteral("5.1"));
    EXPECT_EQ(HandleVersion(), std::make_pair(5, 1));

    // The own key wins even without a version of its own.
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(QLatin1Char('\\') + kMessengerKey, false));
    registry.DeleteValue(QStringLiteral("Version"));
    EXPECT_EQ(HandleVersion(), std::make_pair(0, 0));
}

TEST(MessengerInstallation, AKeyWithOnlySubkeysCountsAsPresent) {
    WriteVersion(kMessengerKey + QStringLiteral("\\Pipes"), QString());
    EXPECT_EQ(_IsMessengerInstalled(), 1);
}

TEST(MessengerInstallation, OnlyFifteenCharactersOfTheVersionCount) {
    // The 9 stands past the fifteenth character, so the cut text has just zeros after the point.
    // Read whole, it would give minor 9.
    TestMessenger::Install(QStringLiteral("5.0000000000000009"));
    EXPECT_EQ(HandleVersion(), std::make_pair(5, 0));
}
