// A limit changed in the database reaches the logger as "config.cfg" after its next
// upload, and the tag's flags clear once the logger has taken it; a change made while
// the file is on its way is sent at the following call.
#include <gtest/gtest.h>

#include "datastore/values/tag_limits.h"
#include "tests/collector/store_thread_fixture.h"
#include "tests/support/logger_server.h"

namespace {

using qorv::testing::ScriptedLogger;
using qorv::testing::StoreThreadTest;
using qorv::testing::TestLoggerServer;

const QByteArray kAccepted("\x01\x06\x04", 3);

class LimitChangesEndToEndTest : public StoreThreadTest {
protected:
    void SetUp() override {
        StoreThreadTest::SetUp();
        AddLocation(200, 1, "LOGGER", "L100");
        AddTag(300, 200, "TEMP", "T1");
        Run("UPDATE TAGS SET LOLIMCMD='lo', HILIMCMD='hi' WHERE TAGID=300");
        ASSERT_TRUE(Thread().OpenConnection());
        TLoggerServerSettings settings;
        settings.ImportDirectory = folder_.filePath("import");
        settings.TcpUser = "logger";
        settings.TcpPassword = "pw";
        qorv::testing::UseShortLoggerTimeouts(settings.Timeouts);
        server_.Start(settings, status_, errors_, stations_);
    }
    void TearDown() override {
        server_.Stop();
        StoreThreadTest::TearDown();
    }

    // One call of the logger: an upload, then (when `work` is given) the transfer the
    // acknowledgement announced, answered with `kAccepted`. Returns the file received;
    // `during` runs while the logger holds the final answer back.
    QByteArray Call(bool work, const std::function<void()>& during = {}) {
        ScriptedLogger logger;
        EXPECT_TRUE(logger.Connect(server_.Port()));
        EXPECT_TRUE(logger.ReadChallenge());
        logger.Send("MODULE=QORV&NAME=Site&SN=L100&USR=logger&PSW=pw&INT=600&V=2&SIZE=2\r\nok");
        QByteArray file;
        if (!work) {
            EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK\r\n"));
        } else {
            EXPECT_EQ(logger.ReadUntil("\r\n"), QByteArray("ACK+TLR\r\n"));
            EXPECT_EQ(logger.ReadCount(3), QByteArray("\x01\xA3\x04", 3));
            logger.Send(kAccepted);
            const QByteArray header = logger.ReadUntil("\r\n");
            file = logger.ReadCount(header.mid(header.indexOf("FILESIZE=") + 9).trimmed().toInt());
            if (during) {
                during();
            }
            logger.Send(kAccepted);
        }
        logger.ReadToEnd(3000);
        return file;
    }
    int Flags() { return Count("SELECT MODIFICATIONFLAGS FROM TAGS WHERE TAGID=300"); }

    TestLoggerServer server_;
};

TEST_P(LimitChangesEndToEndTest, AChangedLimitReachesTheLoggerAndItsFlagsClear) {
    Call(false);  // the logger is known from now on
    ASSERT_TRUE(WriteTagLimit(db, 300, tlLoLim, 5)) << qPrintable(db->LastError);
    Thread().SyncLimitChanges();

    const QByteArray first = Call(true, [this] {
        // Changed while the file is on its way: the pass leaves the busy entry alone.
        ASSERT_TRUE(WriteTagLimit(db, 300, tlHiLim, 80)) << qPrintable(db->LastError);
        Thread().SyncLimitChanges();
    });
    EXPECT_EQ(first, "{\r\n\"ps\":[\r\n{\"lo\":5.000000,  \"id\":\"TEMP\"}\r\n]}");

    Thread().SyncLimitChanges();
    EXPECT_EQ(Flags(), 0x30);  // the high limit is still to be sent
    EXPECT_EQ(Call(true), "{\r\n\"ps\":[\r\n{\"lo\":5.000000, \"hi\":80.000000,  \"id\":\"TEMP\"}\r\n]}");

    Thread().SyncLimitChanges();
    EXPECT_EQ(Flags(), 0);
    stations_.WithLinks([](TStationLinks& links) {
        for (const auto& link : links) {
            EXPECT_TRUE(link->LimitChanges.empty());
        }
    });
    Call(false);  // nothing is left to send
}

QORV_INSTANTIATE_DATABASE_TEST(LimitChangesEndToEndTest);

}  // namespace
