/*
 * Covers the path from a logger's login line to the decision whether it may upload. The line is
 * split into name and value pairs, which fill a TLoginKeys with defaults for what is absent. The
 * password is then compared with the stored ones, either as plain text or as a digest over
 * password and challenge. FindCredentials looks through user entries, forwarding entries,
 * remembered station logins and the collector's own login. Besides yes or no it reports the
 * password that matched and, if that one is outdated, the new one to hand out.
 */
#include "collector/transports/tcp/logger_login.h"

#include <gtest/gtest.h>

#include "collector/core/collector_settings.h"
#include "collector/core/station_table.h"
#include "collector/transports/tcp/logger_crypto.h"
#include "datastore/common/utilities.h"
#include "tests/support/scripted_logger.h"

using qorv::testing::ScriptedLogger;

namespace {

// As text this is "1A2B", the form that goes into the digests below.
constexpr quint32 kChallenge = 0x1A2B;

// The line must contain pairs, as the parsed list is used unchecked. The fixed time stands for
// "now" and makes the default TS predictable.
TLoginKeys Parse(const QString& line) {
    const auto pairs = ParseNameValueList(line, QLatin1Char('&'));
    TLoginKeys keys;
    ReadFirstLineKeys(*pairs, keys);
    ReadLineKeys(*pairs, keys, EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 10));
    return keys;
}

}  // namespace

TEST(LoginLine, KeysDefaultsAndSafeName) {
    // Key names are read without regard to case. The quotes keep the & inside NAME from splitting
    // it, while the slash and colon, which don't belong in a file name, become dashes.
    const TLoginKeys keys = Parse(QStringLiteral(
        "module=QORV&NAME=\"a/b:c&d\"&SN=77&USR=u&PSW=p&INT=x&V=1.71&FAT=1&AES=1&CNT=2&CMD=5&SIZE=12"));
    EXPECT_EQ(keys.MODULE, "QORV");
    EXPECT_EQ(keys.NAME, "a-b-c&d");
    EXPECT_EQ(keys.INT, -1);  // no integer
    EXPECT_DOUBLE_EQ(keys.V, 1.71);
    EXPECT_EQ(keys.FAT, 1);
    EXPECT_EQ(keys.AES, 1);
    EXPECT_EQ(keys.CNT, 2);
    EXPECT_EQ(keys.CMD, 5);
    EXPECT_EQ(keys.SIZE, 12);
    EXPECT_EQ(keys.TS, "240506_070809.010");  // shorter than 8 characters: now

    // Eight characters are just enough for TS to be kept as sent. Without CNT the line counts as a
    // single upload, and PORT stays text.
    const TLoginKeys bare = Parse(QStringLiteral("SN=1&TS=20240101&CMD=16&HOST=h&PORT=9&SID=s"));
    EXPECT_EQ(bare.CNT, 1);
    EXPECT_EQ(bare.CMD, 16);
    EXPECT_EQ(bare.TS, "20240101");
    EXPECT_EQ(bare.HOST, "h");
    EXPECT_EQ(bare.PORT, "9");
    // Bare text without pairs is what a terminal user types as a serial number, so it must be told
    // apart from a login line.
    EXPECT_FALSE(HasNameValuePairs(QStringLiteral("1234")));
}

TEST(LoginChallenge, RandomWithTheConnectionNumber) {
    const quint32 a = MakeChallenge(0x1234);
    // The second-lowest byte carries the low byte of the connection number: 0x1234 gives 0x34. The
    // other bytes are left for randomness.
    EXPECT_EQ((a >> 8) & 0xFF, 0x34u);
    // Two fresh challenges are not the same (a time-seeded generator would often repeat).
    int differing = 0;
    for (int i = 0; i < 8; ++i) {
        differing += MakeChallenge(7) != MakeChallenge(7) ? 1 : 0;
    }
    // Both calls use the same connection number, so a difference can come from the random part
    // alone. One chance match in eight is tolerated.
    EXPECT_GE(differing, 7);
    // Leading zeros are dropped. Both ends must write the challenge the same way, or their digests
    // differ.
    EXPECT_EQ(ChallengeText(0x00AB01FF), "AB01FF");
}

TEST(LoginPassword, PlainOrDigestAndTheKeyOfTheLastTried) {
    QORV_AES aes;
    EXPECT_TRUE(CheckPassword("secret", "secret", kChallenge, &aes));
    EXPECT_TRUE(CheckPassword("secret", ScriptedLogger::Md5Proof("secret", kChallenge), kChallenge, nullptr));
    // For the proof the challenge text follows the password; for the AES key below it comes first.
    // The two digests of one password therefore differ.
    EXPECT_TRUE(CheckPassword("secret", Md5Hex(QStringLiteral("secret1A2B")), kChallenge, nullptr));
    EXPECT_FALSE(CheckPassword("secret", "Secret", kChallenge, nullptr));
    EXPECT_FALSE(
        CheckPassword("secret", ScriptedLogger::Md5Proof("secret", kChallenge + 1), kChallenge, nullptr));
    EXPECT_FALSE(CheckPassword("other", "secret", kChallenge, &aes));
    // The key is set even though this check failed. After several tries it belongs to the last
    // password tested, so a caller has to stop at the one that matches.
    EXPECT_EQ(aes.KeyText, Md5Hex(QStringLiteral("1A2Bother")));
}

// The first two arguments are the configured user and password, the next two what the logger sent.
// An empty configured user accepts any name, but with both empty nobody gets in. User names
// compare without regard to case.
TEST(LoginPassword, OwnLoginNeedsAUserOrAPassword) {
    EXPECT_FALSE(OwnLoginAccepts("", "", "", "", kChallenge, nullptr));
    EXPECT_FALSE(OwnLoginAccepts("", "", "anyone", "anything", kChallenge, nullptr));
    EXPECT_TRUE(OwnLoginAccepts("Logger", "", "LOGGER", "", kChallenge, nullptr));
    EXPECT_TRUE(OwnLoginAccepts("", "pw", "whoever", "pw", kChallenge, nullptr));
    EXPECT_FALSE(OwnLoginAccepts("logger", "pw", "other", "pw", kChallenge, nullptr));
}

namespace {

// The table holds a user entry for alice and, after it, station SN1 that remembers her login. The
// user entry must stay at index 0, because ChangeUserPassword and the deletion below address it by
// position.
class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stations.WithLinks([](TStationLinks& links) {
            auto user = std::make_unique<TStationLink>();
            user->User = "alice";
            user->Password = "a-pass";
            user->RootLocation = 101;
            links.push_back(std::move(user));
            auto station = std::make_unique<TStationLink>(QStringLiteral("SN1"));
            station->StationName = "Pump";
            station->User = "alice";
            station->Password = "a-pass";
            station->NextCall = Now();
            links.push_back(std::move(station));
        });
        TTcp2FtpEntry ftp;
        ftp.TcpUser = "fwd";
        ftp.FtpLocation = "ftp://127.0.0.1:2121/in";
        ftp.Mode = 3;
        ftp.FtpUser = "ftpuser";
        ftp.FtpPassword = "f-pass";
        stations.AddTcp2FtpEntries({ftp});
    }

    // Leaves the collector's own login unset in the request, so an acceptance here comes from the
    // table.
    bool Find(const QString& sn, const QString& user, const QString& password, bool skipUsers,
              TCredentialsResult& result) {
        TCredentialsRequest request;
        request.SN = sn;
        request.USR = user;
        request.PSW = password;
        request.SkipUserEntries = skipUsers;
        request.Challenge = kChallenge;
        return FindCredentials(stations, request, result);
    }

    // Changes the user entry alone. SN1 goes on remembering the old password, which is the
    // situation the tests below are about.
    void ChangeUserPassword(const QString& password) {
        stations.WithLinks([&](TStationLinks& links) { links[0]->Password = password; });
    }

    TStationTable stations;
};

}  // namespace

TEST_F(CredentialsTest, UserEntriesAndForwarding) {
    TCredentialsResult result;
    // Station X isn't in the table, so the match comes from the user entry. Mode 1 in the result
    // stands for an upload that isn't forwarded.
    ASSERT_TRUE(Find("X", "ALICE", ScriptedLogger::Md5Proof("a-pass", kChallenge), false, result));
    EXPECT_EQ(result.RootLocation, 101);
    EXPECT_EQ(result.AcceptedPassword, "a-pass");
    EXPECT_EQ(result.Forward.Mode, 1);

    ASSERT_TRUE(Find("X", "fwd", "f-pass", false, result));
    EXPECT_EQ(result.Forward.Mode, 3);
    EXPECT_EQ(result.Forward.FtpUser, "ftpuser");
    EXPECT_EQ(result.Forward.FtpPassword, "f-pass");
    EXPECT_EQ(result.Forward.FtpLocation, "ftp://127.0.0.1:2121/in");

    EXPECT_FALSE(Find("X", "alice", "wrong", false, result));
    // Commands that log in through station entries only: a user entry alone is not enough.
    EXPECT_FALSE(Find("X", "alice", "a-pass", true, result));
}

TEST_F(CredentialsTest, ARememberedPasswordGetsItsUsersNewOneUntilTheUserIsGone) {
    TCredentialsResult result;
    EXPECT_TRUE(Find("SN1", "alice", "a-pass", true, result));
    EXPECT_TRUE(Find("pump", "alice", "a-pass", true, result));  // by station name
    EXPECT_EQ(result.NewPassword, "");

    ChangeUserPassword("new-pass");
    for (const bool skipUsers : {true, false}) {
        // SN1 still remembers "a-pass" while alice now has "new-pass". The old password is
        // accepted once more for this station, and the result names the new one for the logger.
        ASSERT_TRUE(Find("SN1", "alice", "a-pass", skipUsers, result));
        EXPECT_EQ(result.AcceptedPassword, "a-pass");
        EXPECT_EQ(result.NewPassword, "new-pass");
    }
    ASSERT_TRUE(Find("SN1", "alice", "new-pass", false, result));  // the user entry takes it
    EXPECT_EQ(result.NewPassword, "");
    // SN2 has no remembered login, so the outdated password doesn't help it.
    EXPECT_FALSE(Find("SN2", "alice", "a-pass", false, result));  // another station

    stations.WithLinks([](TStationLinks& links) { links.erase(links.begin()); });  // alice is deleted
    // A remembered password counts only as long as its user exists. Otherwise deleting a user
    // would not lock out the loggers that used the login.
    EXPECT_FALSE(Find("SN1", "alice", "a-pass", true, result));
    EXPECT_FALSE(Find("SN1", "alice", "a-pass", false, result));
}

// SN7 remembers lg with "Secret1", and the cases vary the collector's own login. A changed
// password is handed out, an unchanged one leaves NewPassword empty. Once the own login has
// another user name or is empty, the remembered login is worth nothing.
TEST_F(CredentialsTest, TheCollectorsOwnLoginHandsOutItsNewPassword) {
    stations.WithLinks([](TStationLinks& links) {
        auto station = std::make_unique<TStationLink>(QStringLiteral("SN7"));
        station->User = "lg";
        station->Password = "Secret1";
        links.push_back(std::move(station));
    });
    const struct {
        const char* tcpUser;
        const char* tcpPassword;
        bool accepted;
        const char* newPassword;
    } cases[] = {
        {"lg", "Secret2", true, "Secret2"},
        {"LG", "Secret1", true, ""},
        {"", "Secret2", true, "Secret2"},  // an own login for every user name
        {"other", "Secret2", false, ""},   // no user "lg" any more
        {"", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tcpUser) + "/" + c.tcpPassword);
        TCredentialsRequest request;
        request.SN = "SN7";
        request.USR = "lg";
        request.PSW = "Secret1";
        request.Challenge = kChallenge;
        request.TcpUser = QString::fromLatin1(c.tcpUser);
        request.TcpPassword = QString::fromLatin1(c.tcpPassword);
        TCredentialsResult result;
        EXPECT_EQ(FindCredentials(stations, request, result), c.accepted);
        EXPECT_EQ(result.NewPassword, QString::fromLatin1(c.newPassword));
    }
}
